// Builds the help documents of dist/AJUDA from their readable sources: for each source
// NAME.txt it writes NAME.HLP (the console viewer's fixed records, 80 bytes a line) and
// NAME.HTM (the page for Windows terminals). The source format is described in
// src/ui/help_source.h. The Catalan sources are docs/help-source/*.txt and go to dist/AJUDA;
// each translation lives in a folder named by its language code (docs/help-source/SPA/*.txt
// to dist/AJUDA/SPA, likewise GLG and OCI), where the module looks for it first. Build and
// run from the top of the tree:
//   cmake --build build --target make-help
//   build/make-help dist/AJUDA docs/help-source/*.txt
//   for l in SPA GLG OCI; do
//     build/make-help --language $l dist/AJUDA/$l docs/help-source/$l/*.txt; done
// The UI tests check that dist/AJUDA holds exactly what this makes of docs/help-source.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "ui/help_source.h"

namespace {

constexpr int RecordLength = 80;

bool makeHelp(const std::filesystem::path& outputDir, const std::filesystem::path& source,
              const std::string& language) {
  const auto text = readFileBytes(source.string());
  if (!text) {
    std::fprintf(stderr, "make-help: cannot read %s\n", source.c_str());
    return false;
  }
  std::string records, page, problem;
  if (!buildHelpRecords(*text, RecordLength, records, problem) ||
      !buildHelpPage(*text, page, problem, language)) {
    std::fprintf(stderr, "make-help: %s: %s\n", source.c_str(), problem.c_str());
    return false;
  }
  const std::filesystem::path base = outputDir / source.stem();
  for (const auto& [extension, bytes] : {std::pair{".HLP", &records}, std::pair{".HTM", &page}}) {
    const std::string name = base.string() + extension;
    if (!writeFileBytes(name, *bytes)) {
      std::fprintf(stderr, "make-help: cannot write %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string language = "CAT";
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--language") {
    language = argv[2];
    first = 3;
  }
  if (argc - first < 2) {
    std::fprintf(stderr,
                 "usage: make-help [--language CAT|SPA|GLG|OCI] OUTPUT-DIR SOURCE.txt...\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[first], error);  // a new language's folder
  bool ok = true;
  for (int i = first + 1; i < argc; ++i) ok = makeHelp(argv[first], argv[i], language) && ok;
  return ok ? 0 : 1;
}
