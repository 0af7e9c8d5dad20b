// ZIDERUVA, the print program: shows, saves or prints the session's print file.
//
// It takes no arguments (--help and --version are answered, anything else is refused with
// exit code 2). The print file is the session directory's zideruva.tmp, found as the module
// finds it (KIVTMP, else the terminal directory of Sessio.ini, else TERM); its first line
// names the device. Exit code 0 when the listing reached its device, 1 otherwise.
#include <cerrno>
#include <string>
#include <vector>

#include "config/build_version.h"
#include "config/command_line.h"
#include "config/session_settings.h"
#include "delivery.h"
#include "failure_notice.h"
#include "locale/system_reason.h"
#include "output_device.h"
#include "page_source.h"
#include "platform/files.h"
#include "resources/language_file.h"

using namespace zideruva;

int main(int argc, char** argv) {
  loadSessionSettings();
  // The print program's texts are the module's: one language file holds them all.
  useModuleTexts("HORTELIX");
  if (argc > 1)
    return answerProgramArguments("ZIDERUVA", std::vector<std::string>(argv + 1, argv + argc),
                                  buildVersionText("ZIDERUVA"));
  std::string name = sessionSettings.tempDir + "zideruva.tmp";
  // Far above any listing (some 2.5 million lines), and a print file linked to a device
  // without end is refused before it takes the machine's memory.
  constexpr size_t MaxPrintFileBytes = size_t{256} << 20;
  PrintFilePages pages;
  auto cannotRead = [&](int error) {
    reportFailure(translateText("No es pot llegir el fitxer d'impressi\xA2 ") + shownPath(name) +
                  ": " + systemReason(error));
    return 1;
  };
  // errno taken first: reading the language file for the message may change it.
  if (!pages.open(name, MaxPrintFileBytes)) return cannotRead(errno);
  const OutputChoice choice = chooseOutput(pages.device());
  // The outputs read the whole print file before they write: one that cannot be read to its
  // end is said so, as one that cannot be opened.
  if (choice.kind != OutputKind::Viewer) {
    pages.indexAll();
    if (pages.readError() != 0) return cannotRead(pages.readError());
  }
  return deliverListing(pages, choice) ? 0 : 1;
}
