// check: the installation as the module will read it, one line a finding, then a summary.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "check_report.h"
#include "commands.h"
#include "config/session_settings.h"
#include "platform/files.h"

namespace {

// The module's name, which names its form, language file and help (start-up sets the same).
const char kModuleName[] = "HORTELIX";

// A directory given on the command line, as the environment variable the module reads holds
// it: absolute, since the module enters the root before it uses any name built on it.
void setDirectoryVariable(const char* variable, const std::string& directory) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(directory, error);
  ::setenv(variable, (error ? directory : absolute.lexically_normal().string()).c_str(), 1);
}

}  // namespace

int runCheck(const ParsedArguments& arguments) {
  if (arguments.has("backup")) return runCheckBackup(arguments.option("backup"));
  if (!arguments.positional.empty()) setDirectoryVariable("KIVROOT", arguments.positional[0]);
  if (arguments.has("session")) setDirectoryVariable("KIVTMP", arguments.option("session"));
  loadSessionSettings();
  sessionSettings.moduleName = kModuleName;

  CheckReport report(std::cout);
  const std::string& root = sessionSettings.rootDir;
  bool rootUsable = true;
  if (root.empty()) {
    report.warn("KIVROOT",
                "not set and no ROOT given: the module finds the installation in its "
                "start directory; set KIVROOT");
  } else if (!isDirectory(root)) {
    report.error(shownFile(root),
                 "the installation root is not a directory: the module finds "
                 "nothing; set KIVROOT to the installation (kivdata init)");
    rootUsable = false;
  } else if (root[0] != '/') {
    report.error("KIVROOT=" + root,
                 "a relative name: the module enters the root and then looks "
                 "for it again inside itself, finding nothing; write it as "
                 "an absolute name");
  } else {
    report.ok(shownFile(root), "the installation root");
  }

  if (rootUsable) {
    checkSettings(report);
    // From here on names are taken from the root, as the module's are after start-up.
    if (!root.empty()) changeDirectory(root);
    checkResources(report);
    checkRecordFiles(report);
    checkOutputs(report);
  }
  std::cout << report.summary() << "\n" << std::flush;
  return report.errors() > 0 ? kExitFailure : kExitSuccess;
}
