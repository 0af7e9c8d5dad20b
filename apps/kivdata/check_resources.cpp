// check: the form, language and help files, read by the module's own loaders.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "check_report.h"
#include "config/session_settings.h"
#include "platform/files.h"
#include "resources/form_definition.h"
#include "resources/language_file.h"
#include "ui/help_file.h"
#include "ui/help_viewer.h"
#include "ui/text_trim.h"

namespace {

// The console's width, which is the record length of a help file.
constexpr int kHelpColumns = 80;
// Entries without a translation named one by one; the rest are counted.
constexpr int kNamedEntries = 5;

void checkForm(CheckReport& report) {
  const std::string name = formDefinitionFileName();
  if (!fileExists(name)) {
    report.error(shownFile(name), "missing: the module stops at start-up; copy FORMS/" +
                                      sessionSettings.moduleName +
                                      ".KPN from the installation template (kivdata init)");
    return;
  }
  int line = 0;
  const std::string problem = readFormDefinition(name, &line);
  if (!problem.empty()) {
    report.error(shownFile(name, line),
                 "the module refuses the form and stops at start-up: " + shownText(problem) +
                     "; copy it again from the installation template");
    return;
  }
  report.ok(shownFile(name), "form accepted: " + plural(size_t(formModel.panelCount), "panel") +
                                 ", " + plural(size_t(formModel.browseListCount), "list"));
  resetFormModel();
}

// The 1-based line of the first byte at or after `offset` that is neither a blank nor a line
// end: where the language file's next entry starts.
int lineOfEntry(const std::string& bytes, size_t offset) {
  while (offset < bytes.size() && (bytes[offset] == ' ' || bytes[offset] == '\t' ||
                                   bytes[offset] == '\r' || bytes[offset] == '\n'))
    ++offset;
  int line = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i)
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
      ++line;
  return line;
}

void checkLanguageFile(CheckReport& report) {
  const std::string name = languageFileName();
  const std::string& language = sessionSettings.languageCode;
  const bool catalan = language == "CAT";
  std::optional<std::string> bytes = readFileBytes(name);
  FILE* file = bytes ? openFile(name, "rb") : nullptr;
  if (!file) {
    if (catalan)
      report.ok(shownFile(name), "not present; the session is in Catalan, which needs none");
    else
      report.warn(shownFile(name),
                  "missing: the module makes it empty and shows its Catalan texts; copy "
                  "LOCALE/" +
                      sessionSettings.moduleName + ".LNG from the installation template");
    return;
  }

  // The entries as the module's translations read them.
  LanguageFieldReader reader(file);
  LanguageEntry entry;
  int entries = 0, untranslated = 0;
  long start = std::ftell(file);
  while (readLanguageEntry(reader, entry)) {
    ++entries;
    const std::string* translation = entry.translation(language);
    if (translation && translation->empty()) {
      if (++untranslated <= kNamedEntries)
        report.warn(shownFile(name, lineOfEntry(*bytes, static_cast<size_t>(start))),
                    quoted(entry.catalan) + " has no " + language +
                        " translation: the module shows it empty; write one");
    }
    start = std::ftell(file);
  }
  std::fclose(file);
  if (untranslated > kNamedEntries)
    report.warn(shownFile(name), std::to_string(untranslated - kNamedEntries) +
                                     " more texts without a " + language + " translation");
  if (entries == 0 && !catalan)
    report.warn(shownFile(name), "holds no translation: the session shows its Catalan texts");
  else
    report.ok(shownFile(name), plural(entries, "text") + " with their translations");
}

// The document F1 shows: the one of the session's language, else the Catalan one.
void checkHelp(CheckReport& report, const std::string& topic, const std::string& purpose) {
  const std::string name = helpDocumentName(topic, ".HLP");
  const std::string& language = sessionSettings.languageCode;
  const bool translatable = language == "SPA" || language == "GLG" || language == "OCI";
  const std::string inCatalan =
      translatable && name == "AJUDA\\" + topic + ".HLP"
          ? " (in Catalan: there is no AJUDA/" + language + "/" + topic + ".HLP)"
          : "";
  const HelpDocument document = loadHelpDocument(name, kHelpColumns);
  if (!fileExists(name)) {
    report.warn(shownFile(name), "missing: " + purpose +
                                     " shows an empty window; copy it from the installation "
                                     "template");
  } else if (document.bytes.empty()) {
    report.warn(shownFile(name), "empty or unreadable: " + purpose + " shows an empty window");
  } else if (document.bytes.size() % kHelpColumns != 0) {
    report.warn(shownFile(name),
                std::to_string(document.bytes.size()) + " bytes, not whole lines of " +
                    std::to_string(kHelpColumns) +
                    " bytes: its lines come out shifted; make it again with make-help");
  } else {
    report.ok(shownFile(name),
              "help of " + purpose + ": " + plural(helpLineCount(document), "line") + inCatalan);
  }
}

}  // namespace

void checkResources(CheckReport& report) {
  // The language file first: the form's labels are translated through it while it loads,
  // and a session in another language would make a missing one, empty, in passing.
  const std::string keptLanguage = sessionSettings.languageCode;
  checkLanguageFile(report);
  if (!fileExists(languageFileName())) sessionSettings.languageCode = "CAT";
  checkForm(report);
  sessionSettings.languageCode = keptLanguage;

  const std::string topic = withoutTrailingBlanks(sessionSettings.menuName);
  if (!topic.empty()) checkHelp(report, topic, "F1");
  checkHelp(report, GeneralHelpTopic, "F1 inside the help");
}
