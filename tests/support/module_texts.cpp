#include "module_texts.h"

#include <filesystem>

#include "config/session_settings.h"
#include "paths.h"
#include "platform/text_translator.h"
#include "resources/language_file.h"

namespace fs = std::filesystem;

bool installLanguageFile(const std::string& root) {
  std::error_code error;
  fs::create_directories(fs::path(root) / "LOCALE", error);
  fs::copy_file(fs::path(sourceDir()) / "dist" / "LOCALE" / "HORTELIX.LNG",
                fs::path(root) / "LOCALE" / "HORTELIX.LNG", fs::copy_options::overwrite_existing,
                error);
  return !error;
}

ModuleTexts::ModuleTexts(const std::string& root) : installed_(installLanguageFile(root)) {
  sessionSettings.rootDir = root + "/";
  useModuleTexts("HORTELIX");
}

ModuleTexts::~ModuleTexts() {
  setTextTranslator(nullptr);
}
