// Translations of the module's Catalan texts into the session language.
#pragma once

#include <cstdio>
#include <string>

// rootDir + "LOCALE\" + moduleName + ".LNG".
std::string languageFileName();

// The translation of a Catalan text into sessionSettings.languageCode, read from
// languageFileName(); the text itself when there is none.
std::string translateText(const std::string& catalanText);

// Start-up of a program whose texts this module's language file holds: sets
// sessionSettings.moduleName (which names the form and the language file) and registers
// translateText as the translator of the layers below this one (platform/text_translator.h).
void useModuleTexts(const std::string& moduleName);

// Reads the comma-separated text fields of a language file. Fields are separated by commas
// or line ends (a carriage return; a line feed after it is skipped), blanks before a field
// are skipped, a field in double quotes holds everything up to the next double quote, and
// outside quotes byte 0x1A ends the data. The file stays open (read up to a byte beyond the
// last field taken); the caller closes it.
class LanguageFieldReader {
 public:
  explicit LanguageFieldReader(FILE* file) : file_(file) {}
  // True when no data is left: the end of the file, or byte 0x1A where a field would go on.
  bool atEnd();
  // The next field; empty once the data has ended.
  std::string nextField();

 private:
  int peek();
  int take();
  std::string quotedField();
  std::string unquotedField();
  void skipLineFeedAfterReturn();

  FILE* file_;
  int lookahead_ = EOF;  // the next byte, read ahead when peeked_
  bool peeked_ = false;
  bool ended_ = false;
};

// One entry of a language file: the Catalan text, then its Galician, Aranese and Spanish
// translations.
struct LanguageEntry {
  std::string catalan, galician, aranese, spanish;
  // The translation into "SPA", "GLG" or "OCI"; nullptr for any other code.
  const std::string* translation(const std::string& language) const;
};

// The next entry of the reader; false when the data has ended (a last key without
// translations is no entry).
bool readLanguageEntry(LanguageFieldReader& reader, LanguageEntry& entry);
