// Changes across several SQLite record files of one directory, all or nothing.
//
// SQLite commits each file on its own, so a change that spans files (a property with its
// apartments, a restore of three files) is written down first: the journal "kiv-journal" in
// the files' directory says what each file holds once the change is made (the records it
// changed, each as it now stands or gone, and a mark) and which new files take the place of
// which. It is written whole under a private name, made durable and only then linked under
// its name: from that moment the change is decided. The files are then committed (each takes
// the mark in the same commit) or moved into place one by one, and the journal is removed.
//
// The process that writes a journal holds an open-file-description lock on it until it is
// removed. Every open, read snapshot and write of a record file of that directory looks for
// the journal first (one stat); one whose writer is gone is completed there and then: a file
// that does not carry the journal's mark gets the journal's records, a new file not yet moved
// is moved. One whose writer still runs is waited for (about a second, then FileLocked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One record as a change leaves it: its bytes, or gone.
struct JournalImage {
  uint32_t position = 0;
  bool present = false;
  std::string record;
};

// What a change leaves in one record file.
struct JournalFile {
  std::string path;
  std::vector<JournalImage> images;
};

// A new file that takes the place of another (or of none).
struct JournalMove {
  std::string from;
  std::string to;
};

struct ChangeJournal {
  uint32_t mark = 0;
  std::vector<JournalFile> files;
  std::vector<JournalMove> moves;
};

constexpr const char* ChangeJournalName = "kiv-journal";

// The directory part of a path, without its final "/" ("." for a bare name).
std::string directoryOfPath(const std::string& path);
std::string changeJournalPath(const std::string& directory);

// Writes a change's journal and holds it while the change is carried out.
class ChangeJournalWriter {
 public:
  ChangeJournalWriter() = default;
  ~ChangeJournalWriter();  // without finish(), the journal stays for the next program
  ChangeJournalWriter(const ChangeJournalWriter&) = delete;
  ChangeJournalWriter& operator=(const ChangeJournalWriter&) = delete;

  // Makes the journal durable under its name in `directory`; from then on the change is
  // decided. An unfinished change of a process that has ended is completed first; one of a
  // running process is waited for (FileLocked after about a second).
  int16_t write(const std::string& directory, const ChangeJournal& journal);
  // Removes the journal once every file holds the change.
  void finish();
  // Lets go of the journal without removing it, so that settlePendingChange can complete it.
  void release();

 private:
  int fd_ = -1;
  std::string path_;
};

// Completes the unfinished change in `directory`, if any. Success when there is none or it
// was completed; FileLocked when its writer still runs after about a second's wait; the
// status of what failed otherwise (the journal then stays).
int16_t settlePendingChange(const std::string& directory);

// True when a journal is at `journalPath` and it is not this process's own change.
bool changePendingAt(const std::string& journalPath);

// Called before a record file of `journalPath`'s directory is opened, read or written: one
// stat, and settlePendingChange when a journal is there. Success at once inside this
// process's own change (it owns the journal).
int16_t settleBeforeUse(const std::string& journalPath);

// What a journal found in a directory says, without touching anything: None, Running (its
// writer still holds it), Unfinished (its writer is gone; `journal` holds it), Damaged (it
// cannot be read whole; `problem` says why).
enum class PendingChange { None, Running, Unfinished, Damaged };
PendingChange inspectPendingChange(const std::string& directory, ChangeJournal& journal,
                                   std::string& problem);

// The changes this process completed for others since the last call, one line each naming
// the files ("DADES/FinquesV.dat, DADES/DepartaV.dat"), for a program to tell its user.
std::vector<std::string> takeSettledChanges();

// Files "<prefix>.new-<pid>" (with SQLite's -wal, -shm, -journal companions) in `directory`
// that a process has left behind: those whose process has ended are removed; `living`, when
// given, receives the others.
void removeLeftovers(const std::string& directory, const std::string& prefix,
                     std::vector<std::string>* living = nullptr);
// The leftovers of every name in `directory` ("X.new-123", "X.new-123-wal"): the paths, and
// whether their process still runs.
struct Leftover {
  std::string path;
  bool running = false;
};
std::vector<Leftover> findLeftovers(const std::string& directory);
