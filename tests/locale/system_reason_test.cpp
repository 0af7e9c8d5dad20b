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
constexpr int NamedReasons[] = {ENOENT,  EACCES,  ENOSPC, EROFS,  EISDIR,    ENOTDIR, ENAMETOOLONG,
                                EIO,     EEXIST,  EDQUOT, EFBIG,  EMFILE,    ENFILE,  ENOMEM,
                                EAGAIN,  EBUSY,   ETXTBSY, EPERM, ELOOP,     ENOEXEC, ENOLCK,
                                EDEADLK, EINTR,   ENXIO,  ESTALE, ETIMEDOUT};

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
      // A lock another process holds: flock's and fcntl's EWOULDBLOCK is EAGAIN.
      {"CAT", EWOULDBLOCK, "Recurs temporalment no disponible"},
      {"SPA", EWOULDBLOCK, "Recurso no disponible temporalmente"},
      {"GLG", EAGAIN, "Recurso temporalmente non dispo\xC3\xB1ible"},
      {"OCI", EAGAIN, "Recors temporauments non disponible"},
      {"CAT", ETXTBSY, "Fitxer executable en \xC3\xBAs"},
      {"SPA", ENOEXEC, "Formato de ejecutable no v\xC3\xA1lido"},
      {"GLG", EPERM, "Operaci\xC3\xB3n non permitida"},
      {"OCI", ESTALE, "Refer\xC3\xA8ncia de fich\xC3\xA8r caducada"},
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

// A reason the module does not name is still in the session's language, with its number
// and name, never the system's English words.
TEST_F(SystemReason, OtherErrorsAreNamedByNumberInTheSessionLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"CAT", "Error del sistema "},
      {"SPA", "Error del sistema "},
      {"GLG", "Erro do sistema "},
      {"OCI", "Error deth sist\xC3\xA8ma "},
  };
  for (const auto& [language, text] : cases) {
    sessionSettings.languageCode = language;
    SCOPED_TRACE(language);
    EXPECT_EQ(utf8Of(systemReason(ECONNREFUSED)),
              text + std::to_string(ECONNREFUSED) + " (ECONNREFUSED)");
    EXPECT_EQ(utf8Of(systemReason(EPROTO)), text + std::to_string(EPROTO) + " (EPROTO)");
  }
}

}  // namespace
