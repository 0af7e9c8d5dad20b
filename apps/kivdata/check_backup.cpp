// check --backup: a backup verified against its manifest, without restoring it, and the
// leftovers of backups that did not finish beside it.
#include <filesystem>
#include <iostream>

#include "backup_manifest.h"
#include "backup_partial.h"
#include "check_report.h"
#include "commands.h"

int runCheckBackup(const std::string& backup) {
  std::string directory = backup;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  CheckReport report(std::cout);
  std::string parent = std::filesystem::path(directory).parent_path().string();
  // Leftovers are only warned about and do not change the result.
  for (const LeftoverBackup& leftover : findLeftoverBackups(parent.empty() ? "." : parent))
    report.warn(leftover.path, "left by a backup that did not finish (" + leftover.maker +
                                   "): the next kivdata backup in this directory removes it, "
                                   "or remove it with rm -r");

  std::vector<BackedUpFile> files;
  std::vector<std::string> faults;
  if (!verifyBackup(directory, files, faults)) {
    // Each fault is reported on its own line, then a closing failure is reported and its value is
    // returned as the exit code.
    for (const std::string& fault : faults) commandFailed("check", fault);
    return commandFailed("check", "the backup " + directory +
                                      " does not verify: restore from another backup");
  }
  // Reached only when every file verified, so each one gets a line confirming it matches its
  // manifest entry.
  for (const BackedUpFile& file : files)
    report.ok(directory + "/" + file.name, plural(file.records, "record") + " of " +
                                               plural(file.recordLength, "byte") + ", as " +
                                               kManifest + " says");
  commandDone("the backup " + directory + " verifies: " + plural(files.size(), "record file"));
  return kExitSuccess;
}
