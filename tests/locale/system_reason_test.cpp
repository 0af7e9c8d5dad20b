#include "locale/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "config/session_settings.h"
#include "module_texts.h"
#include "paths.h"

namespace {

// The reasons the module names itself, each with its Catalan text.
constexpr int NamedReasons[] = {ENOENT,       EACCES, ENOSPC, EROFS,  EISDIR, ENOTDIR,
                                ENAMETOOLONG, EIO,    EEXIST, EDQUOT, EFBIG};

// The expected texts below are written in UTF-8 and compared through utf8Of, so a wrong byte
// in the language file shows as a wrong letter. The translations come from the distributed
// language file, as an installation has it.
class SystemReason : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSessionSettings();
    texts = std::make_unique<ModuleTexts>(root.path());
    ASSERT_TRUE(texts->installed());
  }
  void TearDown() override {
    texts.reset();
    resetSessionSettings();
  }
  TempDir root;
  std::unique_ptr<ModuleTexts> texts;
};

TEST_F(SystemReason, ReasonsAnOperatorMeetsAreInTheSessionLanguage) {
  const struct {
    const char* language;
    int error;
    const char* utf8;
  } cases[] = {
      {"CAT", ENOENT, "No existeix el fitxer o el directori"},
      {"CAT", EACCES, "Perm\xC3\xADs denegat"},
      {"CAT", EISDIR, "\xC3\x89s un directori"},
      {"CAT", EROFS, "Sistema de fitxers de nom\xC3\xA9s lectura"},
      {"   ", ENOSPC, "No queda espai al disc"},  // no language set: Catalan
      {"ENG", EEXIST, "El fitxer ja existeix"},   // a code of no language here: Catalan
      {"SPA", ENOENT, "No existe el fichero o el directorio"},
      {"SPA", EACCES, "Permiso denegado"},
      {"SPA", ENAMETOOLONG, "Nombre de fichero demasiado largo"},
      {"SPA", EDQUOT, "Se ha excedido la cuota de disco"},
      {"GLG", ENOTDIR, "Non \xC3\xA9 un directorio"},
      {"GLG", EIO, "Erro de entrada/sa\xC3\xAD" "da"},
      {"GLG", EROFS, "Sistema de ficheiros de s\xC3\xB3 lectura"},
      {"OCI", ENOENT, "Non exist\xC3\xADs eth fich\xC3\xA8r o eth repert\xC3\xB2ri"},
      {"OCI", EROFS, "Sist\xC3\xA8ma de fich\xC3\xA8rs sonque de lectura"},
      {"OCI", EDQUOT, "S'a despassat era qu\xC3\xB2ta de disc"},
      {"OCI", EFBIG, "Fich\xC3\xA8r massa gran"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::strerror(c.error));
    sessionSettings.languageCode = c.language;
    EXPECT_EQ(utf8Of(systemReason(c.error)), c.utf8);
  }
}

// Every reason the module names has its entry in the language file: none stays Catalan in
// another language.
TEST_F(SystemReason, EveryNamedReasonIsTranslated) {
  for (int error : NamedReasons) {
    sessionSettings.languageCode = "CAT";
    const std::string catalan = systemReason(error);
    EXPECT_NE(catalan, std::strerror(error));
    for (const char* language : {"SPA", "GLG", "OCI"}) {
      SCOPED_TRACE(std::string(language) + " " + std::strerror(error));
      sessionSettings.languageCode = language;
      const std::string translated = systemReason(error);
      EXPECT_FALSE(translated.empty());
      if (std::string(language) != "OCI" || error != EIO) {  // both "Error d'entrada/sortida"
        EXPECT_NE(translated, catalan);
      }
    }
  }
}

// Without a translator (kivdata, or a program before its start-up has read the settings) and
// with a language file that lacks the entries, the Catalan text, never an empty one.
TEST_F(SystemReason, CatalanWithoutTranslatorOrEntry) {
  sessionSettings.languageCode = "SPA";
  texts.reset();
  EXPECT_EQ(utf8Of(systemReason(EACCES)), "Perm\xC3\xADs denegat");
  texts = std::make_unique<ModuleTexts>(root.path());
  writeFile(root.file("LOCALE/HORTELIX.LNG"), "\"REBUT\",\"RECIBO\",\"RECEBUT\",\"RECIBO\"\r\n");
  EXPECT_EQ(utf8Of(systemReason(EACCES)), "Perm\xC3\xADs denegat");
}

TEST_F(SystemReason, OtherErrorsKeepTheSystemsText) {
  for (const char* language : {"CAT", "SPA", "OCI"}) {
    sessionSettings.languageCode = language;
    for (int error : {EINTR, EAGAIN, ECONNREFUSED, 0}) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(error));
      EXPECT_EQ(systemReason(error), std::strerror(error));
    }
  }
}

}  // namespace
