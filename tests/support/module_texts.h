// The module's texts in a test: the language file an installation gets, and the translator
// the programs register at start-up.
#pragma once

#include <string>

// Copies dist/LOCALE/HORTELIX.LNG to root + "/LOCALE/HORTELIX.LNG", making LOCALE when it is
// missing; false when it cannot.
bool installLanguageFile(const std::string& root);

// For the life of the object: the session's root is `root` (with the distributed language
// file installed in it), the module is HORTELIX and its translator is registered for the
// layers below the language file, as start-up leaves them. The translator is taken away
// again at the end; the rest of sessionSettings is the test's to reset.
class ModuleTexts {
 public:
  explicit ModuleTexts(const std::string& root);
  ~ModuleTexts();
  ModuleTexts(const ModuleTexts&) = delete;
  ModuleTexts& operator=(const ModuleTexts&) = delete;
  bool installed() const { return installed_; }

 private:
  bool installed_;
};
