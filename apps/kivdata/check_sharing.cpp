// check: on an installation that several Unix users share (DADES belongs to a group other
// than its owner's own, or is setgid), whether every user of that group can write DADES and
// the files the record manager keeps in it: the record files and their -wal, -shm and -lock
// files. One file another user made with their own group or a umask of 022 shuts the others
// out of the installation: they get "access denied" (status 46) at their next write.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

#include "check_report.h"
#include "config/session_settings.h"
#include "platform/files.h"
#include "records/module_record_files.h"
#include "records/record_file_table.h"

namespace {

std::string groupName(gid_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry ? entry->gr_name : std::to_string(group);
}

std::string userName(uid_t user) {
  const struct passwd* entry = ::getpwuid(user);
  return entry ? entry->pw_name : std::to_string(user);
}

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

// Whether DADES is meant for a group: setgid, or of a group that is not its owner's own.
bool sharedDirectory(const struct stat& dades) {
  if (dades.st_mode & S_ISGID) return true;
  const struct passwd* owner = ::getpwuid(dades.st_uid);
  return owner && owner->pw_gid != dades.st_gid;
}

// One file of DADES: a finding when the group's users cannot write it.
bool checkSharedFile(CheckReport& report, const std::string& path, gid_t group) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return true;  // not there: nothing to share
  if (info.st_gid == group && (info.st_mode & S_IWGRP)) return true;
  report.warn(shownFile(path),
              "the other users of group " + groupName(group) + " cannot write it (owner " +
                  userName(info.st_uid) + ", group " + groupName(info.st_gid) + ", mode " +
                  modeText(info.st_mode) + "): their next write is refused with access " +
                  "denied (status 46); chgrp " + groupName(group) + " and chmod g+w it");
  return false;
}

}  // namespace

void checkFileSharing(CheckReport& report) {
  const std::string dadesName = resolvePath(sessionSettings.rootDir + "DADES");
  struct stat dades;
  if (::stat(dadesName.c_str(), &dades) != 0 || !S_ISDIR(dades.st_mode)) return;
  const std::string shown = shownFile(dadesName);
  if (!sharedDirectory(dades)) {
    report.ok(shown, "belongs to " + userName(dades.st_uid) +
                         " and that user's own group: the installation is for one Unix user "
                         "(to share it, see SEVERAL UNIX USERS in kivdata(1))");
    return;
  }
  const std::string group = groupName(dades.st_gid);
  bool fine = true;
  if (!(dades.st_mode & S_IWGRP)) {
    fine = false;
    report.warn(shown, "the users of group " + group +
                           " cannot make files in it (the record manager's -wal, -shm and "
                           "-lock files beside each record file, new record files): chmod g+w it");
  }
  if (!(dades.st_mode & S_ISGID)) {
    fine = false;
    report.warn(shown, "not setgid: a file a user makes in it gets that user's own group, and "
                       "the other users of group " + group + " cannot write it; chmod g+s it");
  }
  for (const ModuleRecordFile& module : moduleRecordFiles) {
    const std::string path = resolvePath(splitRecordFilePath(sessionSettings.rootDir + module.name).path());
    for (const char* suffix : {"", "-wal", "-shm", "-lock"})
      fine = checkSharedFile(report, path + suffix, dades.st_gid) && fine;
  }
  if (fine)
    report.ok(shown, "it and the record manager's files in it can be written by every user of "
                     "group " + group);
}
