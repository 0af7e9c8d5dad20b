// Where an installation keeps its record files, and moving them between the two back ends.
//
// An installation whose Quon.ini (in its root, the parent of the directory that holds the
// record files: "C:\KIV\" for "C:\KIV\DADES\FinquesV") has a key Servidor in section Dades
// keeps every record file as a table of that PostgreSQL database, named after the file's
// base name; otherwise each record file is an SQLite database at its path. The engine reads
// Quon.ini itself at every Open and Create, so every program of the installation follows
// the choice without being told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recman/file_layout.h"
#include "recman/record_manager.h"  // RecordStatus::ServerUnreachable

// The libpq connection string of the server holding the record file at `path`, or empty
// when the installation keeps SQLite files.
std::string recordFileServer(const std::string& path);

// "host=db dbname=kiv": the host (or host address) and database of a libpq connection string
// (key=value or URI form), never its user, port or password; empty when it names neither
// (libpq's defaults), "?" when it cannot be read.
std::string serverPlace(const std::string& connectionString);

// A record file's base name: its last component up to its first dot ("DADES\FinquesV.dat"
// gives "FinquesV"), the name of its table on a server.
std::string recordFileBaseName(const std::string& path);

// The names of the record files a server holds.
int16_t listServerRecordFiles(const std::string& server, std::vector<std::string>& names);

// Copies the record file at `fromPath` of back end `fromServer` (empty: SQLite files) into a
// new record file at `toPath` of back end `toServer`: the same creation data, every record at
// its position, all read from one snapshot. The new file appears whole or not at all (one
// transaction). An existing target gives FileExists, unless `replace` is set and nobody has
// it open (FileLocked otherwise). `records` receives the number of records copied.
int16_t copyRecordFile(const std::string& fromServer, const std::string& fromPath,
                       const std::string& toServer, const std::string& toPath, bool replace,
                       uint32_t& records);

// One file of copyRecordFiles: where from and where to, and what came of it.
struct RecordFileCopy {
  std::string fromPath;
  std::string toPath;
  uint32_t records = 0;         // records copied
  bool notARecordFile = false;  // skipped: an SQLite file that is not one of ours
};

// Copies record files as copyRecordFile does, all of them or none: each new file is made and
// filled beside its place (RecordLoadGroup), and only when every one is ready are they put in
// place, in one transaction on a server. A file of SQLite files that is not a record file is
// skipped. `failed` receives the index of the file that stopped it (files.size() when only
// putting them in place failed).
int16_t copyRecordFiles(const std::string& fromServer, const std::string& toServer, bool replace,
                        std::vector<RecordFileCopy>& files, size_t& failed);

// Copies the record file at `path` of back end `server` (empty: SQLite files) into a new SQLite
// record file at `toPath`, as it stood at one moment, while other processes read and write it:
// from SQLite files with VACUUM INTO, from a server read along key 0 in one REPEATABLE READ
// snapshot. The copy is written out to the disk; `layout` and `records` are its own. FileLocked
// when another process holds the file exclusively.
int16_t backupRecordFile(const std::string& server, const std::string& path,
                         const std::string& toPath, FileLayout& layout, uint32_t& records);

// Reads the SQLite record file at `path` (a file of a backup, which no other process uses)
// along key 0, changing nothing and making no file beside it: its record length and the
// records it holds, counted one by one.
int16_t countRecordFileCopy(const std::string& path, uint16_t& recordLength, uint32_t& records);

// One file of restoreRecordFiles: a SQLite record file (of a backup) and the record file it
// replaces; what the copy must hold, and what it held.
struct RecordFileRestore {
  std::string fromPath;
  std::string toPath;
  uint32_t expectedRecords = 0;
  uint16_t expectedRecordLength = 0;
  uint32_t records = 0;       // records copied
  uint16_t recordLength = 0;  // of the file copied
};

// Puts each SQLite record file `fromPath` in place of the record file `toPath` of back end
// `toServer` (made when missing), every record at its position, all of them or none: each
// file is checked and copied first (RecordLoadGroup), and only when every one is ready are
// they put in place. FileLocked when a process has one of the files open; IoError when a copy
// does not hold the records or record length expected (`records` and `recordLength` say what
// it held). `failed` receives the index of the file that stopped it.
int16_t restoreRecordFiles(const std::string& toServer, std::vector<RecordFileRestore>& files,
                           size_t& failed);
