// The manifest of a backup (MANIFEST.txt) and the verification of a backup against it.
//
//   kivdata backup 2
//   # one line per record file: file RECORDS RECORD-LENGTH SHA-256 NAME
//   taken 2024-01-15 02:00:03 +0100
//   from /srv/kiv/ (SQLite files of DADES)
//   files 3
//   file 320 448 9f86d081884c7d65...  DepartaV.dat
//   ...
//
// Manifests of the first form ("kivdata backup 1", lines "file RECORDS RECORD-LENGTH NAME")
// are still read; their files are verified by their records and record length only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const char* const kManifest;  // "MANIFEST.txt"

// One record file of a backup, as its manifest line names it.
struct BackedUpFile {
  std::string name;  // the file's name in the backup directory: FinquesV.dat
  uint32_t records = 0;
  uint16_t recordLength = 0;
  std::string checksum;  // SHA-256 of the file's bytes; empty in a manifest of the first form
};

// A name that can stand as a file of the backup directory and in its manifest.
bool usableFileName(const std::string& name);

// The manifest's text: `from` says where the files came from, `taken` when.
std::string manifestText(const std::string& from, const std::string& taken,
                         const std::vector<BackedUpFile>& files);

// Reads the manifest of the backup directory; false with the file, line and fault.
bool readManifest(const std::string& backup, std::vector<BackedUpFile>& files,
                  std::string& problem);

// Reads the manifest and every file it names, without changing any: each is there, has the
// bytes its checksum says, and holds the records and record length its line says. False
// with one fault a line (each naming the file and what to do) when the backup does not verify.
bool verifyBackup(const std::string& backup, std::vector<BackedUpFile>& files,
                  std::vector<std::string>& faults);
