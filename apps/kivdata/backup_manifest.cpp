/*
 * Writes and reads the text manifest of a backup directory, and checks the directory's files
 * against it. manifestText always writes the checksummed form. readManifest also accepts the older
 * form, whose file lines have no checksum, and leaves those checksums empty. verifyBackup parses
 * the manifest into BackedUpFile entries, then hands each one to verifyFile. verifyFile compares
 * the file on disk by presence, by SHA-256 when one is given, and by record count and length.
 * Faults collect as readable lines in one vector instead of stopping at the first bad file.
 */
#include "backup_manifest.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "check_report.h"
#include "command_line.h"
#include "platform/files.h"
#include "recman/record_file_server.h"
#include "record_file.h"
#include "sha256.h"

const char* const kManifest = "MANIFEST.txt";

namespace {

// Line one must equal one of these two headings; which one it is decides whether file lines carry
// a checksum.
const char* const kHeading = "kivdata backup 2";
const char* const kFirstHeading = "kivdata backup 1";

// Range-checks through parseInteger from 0 to high and also refuses a leading + or -, so manifest
// numbers are plain digits.
bool parseNumber(const std::string& text, long long high, long long& value) {
  return parseInteger(text, 0, high, value) && text[0] != '+' && text[0] != '-';
}

// Only exactly 64 lowercase hex characters pass, so a checksum written in capitals is rejected
// when the manifest is parsed.
bool isChecksum(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A line "file ..." of either form.
bool parseFileLine(const std::string& rest, bool withChecksum, BackedUpFile& file) {
  std::istringstream fields(rest);
  std::string records, length;
  fields >> records >> length;
  if (withChecksum) fields >> file.checksum;
  // The name is read last, with getline after skipping whitespace, so a name containing spaces
  // survives while the spaces before it are dropped.
  std::getline(fields >> std::ws, file.name);
  long long recordCount = 0, recordLength = 0;
  // Every range is checked before the narrowing casts below: the count must fit 32 bits and the
  // length must lie between 1 and RecordMaxLength. For example, "320 448 <hash> DepartaV.dat"
  // gives 320 records of 448 bytes.
  if (!parseNumber(records, 0xFFFFFFFFLL, recordCount) ||
      !parseNumber(length, RecordMaxLength, recordLength) || recordLength == 0 ||
      !usableFileName(file.name) || (withChecksum && !isChecksum(file.checksum)))
    return false;
  file.records = uint32_t(recordCount);
  file.recordLength = uint16_t(recordLength);
  return true;
}

// The faults of one file of the backup against its manifest line.
void verifyFile(const std::string& backup, const BackedUpFile& file,
                std::vector<std::string>& faults) {
  const std::string path = backup + "/" + file.name;
  const std::string damaged = ": the backup is damaged or was changed; take a new backup, "
                              "or restore from another one";
  // At most one fault is recorded per file, because each failing step returns or ends the chain;
  // the order is presence, then checksum, then records.
  if (!fileExists(path)) {
    faults.push_back(path + " is missing, though " + kManifest + " names it" + damaged);
    return;
  }
  // An empty checksum comes from a manifest of the first form, so only the record check below
  // applies to it.
  if (!file.checksum.empty()) {
    std::string sum, problem;
    if (!fileSha256(path, sum, problem)) {
      faults.push_back(problem);
      return;
    }
    if (sum != file.checksum) {
      faults.push_back(path + " does not have the bytes " + kManifest +
                       " gives it (its SHA-256 is " + sum + ", not " + file.checksum + ")" +
                       damaged);
      return;
    }
  }
  uint16_t recordLength = 0;
  uint32_t records = 0;
  // The count and length come from reading the copy as a record file; a failing status is reported
  // in place of the comparison.
  int16_t status = countRecordFileCopy(path, recordLength, records);
  if (status != RecordStatus::Success)
    faults.push_back("cannot read " + path + ": " + describeStatus(status) + damaged);
  else if (records != file.records || recordLength != file.recordLength)
    faults.push_back(path + " holds " + plural(records, "record") + " of " +
                     plural(recordLength, "byte") + ", " + kManifest + " says " +
                     std::to_string(file.records) + " of " + std::to_string(file.recordLength) +
                     damaged);
}

}  // namespace

// A leading dot already excludes "." and "..". Slashes, backslashes and line breaks are refused so
// the name stays one path component and cannot break a manifest line.
bool usableFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name[0] != '.' &&
         name.find_first_of("/\\\n\r") == std::string::npos;
}

// Always writes the checksummed heading. An entry with an empty checksum would therefore not read
// back, because its name would be parsed as the checksum.
std::string manifestText(const std::string& from, const std::string& taken,
                         const std::vector<BackedUpFile>& files) {
  std::ostringstream text;
  text << kHeading << "\n"
       << "# one line per record file: file RECORDS RECORD-LENGTH SHA-256 NAME\n"
       << "taken " << taken << "\n"
       << "from " << from << "\n"
       << "files " << files.size() << "\n";
  for (const BackedUpFile& file : files)
    text << "file " << file.records << " " << file.recordLength << " " << file.checksum << " "
         << file.name << "\n";
  return text.str();
}

bool readManifest(const std::string& backup, std::vector<BackedUpFile>& files,
                  std::string& problem) {
  const std::string path = backup + "/" + kManifest;
  // The read is limited to 1 << 24 bytes (16 MiB).
  std::optional<std::string> bytes = readFileBytes(path, 1 << 24);
  if (!bytes) {
    // Uses the errno left by the failed read: a missing manifest is explained as a directory that
    // is not a backup, and any other error shows the system message.
    problem = errno == ENOENT ? backup + " holds no " + kManifest +
                                    ": it is not a backup made by kivdata backup"
                              : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::istringstream lines(*bytes);
  std::string line;
  int number = 0;
  // -1 marks that no "files" line has been seen; a later "files" line replaces an earlier one.
  long long announced = -1;
  bool withChecksums = true;
  auto fault = [&](const std::string& what) {
    problem = path + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (number == 1) {
      if (line != kHeading && line != kFirstHeading)
        return fault("\"" + std::string(kHeading) +
                     "\" expected: not a manifest this version of kivdata reads");
      // The heading fixes the form for the whole file: only kHeading expects checksums.
      withChecksums = line == kHeading;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    // The keyword runs to the first space. A line without a space gets an empty rest, which fails
    // any keyword that needs a value.
    std::string keyword = line.substr(0, line.find(' '));
    std::string rest = line.size() > keyword.size() ? line.substr(keyword.size() + 1) : "";
    // These lines are informational and are not checked.
    if (keyword == "taken" || keyword == "from") continue;
    if (keyword == "files") {
      if (!parseNumber(rest, 1000000, announced)) return fault("a number of files expected");
      continue;
    }
    if (keyword != "file") return fault("unknown line \"" + line + "\"");
    BackedUpFile file;
    if (!parseFileLine(rest, withChecksums, file))
      return fault(std::string("\"file RECORDS RECORD-LENGTH ") +
                   (withChecksums ? "SHA-256 " : "") + "NAME\" expected, not \"" + line + "\"");
    files.push_back(file);
  }
  if (number == 0) {
    ++number;
    return fault("empty");
  }
  // The count must match exactly, so a manifest with file lines cut off or added is refused, and
  // so is one with no "files" line. For example, "files 3" with two file lines reports that it
  // names 2 files.
  if (announced < 0 || size_t(announced) != files.size()) {
    ++number;
    return fault("it names " + plural(files.size(), "file") + ", its line \"files\" " +
                 (announced < 0 ? std::string("is missing") : "says " + std::to_string(announced)) +
                 ": the manifest is cut short or was changed");
  }
  return true;
}

bool verifyBackup(const std::string& backup, std::vector<BackedUpFile>& files,
                  std::vector<std::string>& faults) {
  std::string problem;
  // files is appended to, not cleared, and may hold entries parsed before a manifest fault.
  if (!readManifest(backup, files, problem)) {
    faults.push_back(problem);
    return false;
  }
  for (const BackedUpFile& file : files) verifyFile(backup, file, faults);
  // Every file is checked even after an earlier fault. The result is true only when faults is
  // empty, counting anything it already held on entry.
  return faults.empty();
}
