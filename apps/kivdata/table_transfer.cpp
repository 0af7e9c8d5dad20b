// import and export: the records of the three files of an installation as CSV tables.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "commands.h"
#include "csv.h"
#include "csv_options.h"
#include "field_layouts.h"
#include "import_checks.h"
#include "import_faults.h"
#include "own_address.h"
#include "platform/files.h"
#include "record_file.h"
#include "record_file_names.h"
#include "table_transfer.h"

const TableLayout* namedLayout(const std::string& command, const std::string& name) {
  const TableLayout* layout = findTableLayout(name);
  if (!layout)
    commandUsage(command, "unknown table \"" + name + "\" (properties, apartments or concepts)");
  return layout;
}

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::string OpenTable::keyOf(const std::string& record) const {
  std::string value;
  for (const KeySegment& segment : key.segments)
    value += record.substr(segment.offset, segment.length);
  return value;
}

bool openTable(const std::string& path, int8_t mode, const TableLayout& layout, OpenTable& table,
               std::string& problem) {
  const std::string shown = shownRecordFile(path);
  table.shown = shown;
  int16_t status = table.file.open(path, mode);
  if (status != RecordStatus::Success) {
    problem = "cannot open " + shown + ": " + describeStatus(status);
    return false;
  }
  FileLayout description;
  uint32_t records = 0;
  status = table.file.stat(description, records);
  if (status != RecordStatus::Success) {
    problem = "cannot read the description of " + shown + ": " + describeStatus(status);
    return false;
  }
  // Another table's file would read as rows of this one: its key tells them apart.
  const int keyLength = description.keys.empty() ? 0 : description.keys[0].length;
  if (keyLength != layout.keyLength()) {
    problem = shown + " is not a file of " + layout.name + ": its key 0 has " +
              std::to_string(keyLength) + " bytes, the key of " + layout.name + " " +
              std::to_string(layout.keyLength());
    return false;
  }
  table.key = description.keys[0];
  table.placed = layout.placedFor(table.key.segments.at(0).offset);
  table.recordLength = description.recordLength;
  if (table.recordLength < table.placed.minimumRecordLength()) {
    problem = shown + " has records of " + std::to_string(table.recordLength) + " bytes; " +
              layout.name + " need at least " + std::to_string(table.placed.minimumRecordLength());
    return false;
  }
  return true;
}

bool readWhole(const std::string& name, std::string& text) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::optional<std::string> bytes = readFileBytes(name);
  if (bytes) text = std::move(*bytes);
  return bytes.has_value();
}

bool mapHeader(const TableLayout& layout, const CsvRow& header, const std::string& csvName,
               std::vector<int>& fieldOfColumn, std::string& problem) {
  fieldOfColumn.clear();
  std::vector<int> columnOfField(layout.fields.size(), -1);
  for (size_t c = 0; c < header.cells.size(); ++c) {
    // Spreadsheets capitalise headings and pad them: "Property", " amount1 ".
    std::string name = trimmedCell(header.cells[c].text);
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    std::string where = csvName + " line " + std::to_string(header.line) + ", column " +
                        std::to_string(c + 1) + ": ";
    int field = layout.columnIndex(name);
    if (field < 0) {
      problem = where + "unknown column \"" + trimmedCell(header.cells[c].text) +
                "\"; the columns of " + layout.name + " are " + joined(layout.columns()) +
                " (in any case)";
      return false;
    }
    if (columnOfField[field] >= 0) {
      problem = where + "column \"" + name + "\" given twice";
      return false;
    }
    columnOfField[field] = static_cast<int>(c);
    fieldOfColumn.push_back(field);
  }
  for (size_t f = 0; f < layout.fields.size(); ++f) {
    if (layout.fields[f].key && columnOfField[f] < 0) {
      problem = csvName + " line " + std::to_string(header.line) + ": the key column \"" +
                layout.fields[f].column + "\" is missing";
      return false;
    }
  }
  return true;
}

std::string cellPlace(const TableLayout& layout, const CsvRow& row,
                      const std::vector<int>& fieldOfColumn, int field) {
  for (size_t c = 0; c < fieldOfColumn.size(); ++c)
    if (fieldOfColumn[c] == field)
      return "line " + std::to_string(row.cells[c].line) + ", column " + std::to_string(c + 1) +
             " (" + layout.fields[field].column + ")";
  return "line " + std::to_string(row.line) + " (" + layout.fields[field].column + ")";
}

namespace {

// The rows of an import: for each data row of the CSV, the record its values make on their
// own (every field the CSV does not name blank or zero), one after the other in one buffer,
// and its key 0 value. They are read on a thread of their own while the import stores those
// read so far: the rows are written in place, then counted in `ready`, and only counted rows
// are looked at. The buffer is reserved for every row but takes memory only where written:
// while the rows come in key order the reading stays at most kAhead rows ahead of the
// storing, and the pages of stored records are given back, so a large file's records are
// not all held at once. Rows out of key order are all kept until the reading ends.
struct ImportRows {
  static constexpr size_t kAhead = 16384;
  static constexpr size_t kHugePage = 2 << 20;  // records are given back a whole one at a time

  std::vector<const CsvRow*> csv;  // sized for every data row before the reading starts
  char* records = nullptr;         // mapped for every data row before the reading starts
  size_t mapped = 0;               // its bytes
  std::vector<char> keys;          // every row's key 0 value, keyLength bytes each
  int recordLength = 0, keyLength = 0;
  bool namesExtraConcepts = false;  // a row names an extra concept (apartments)

  std::atomic<size_t> ready{0};   // rows read and checked so far
  std::atomic<size_t> stored{0};  // rows the storing is done with
  size_t released = 0;            // bytes of records given back (storing thread)
  std::mutex mutex;
  std::condition_variable grown, consumed;
  bool finished = false;  // under mutex: the reading has ended, well or not
  bool read = false;      // after finished: every row was read and checked
  bool storing = true;    // under mutex: the storing may still take rows
  ImportFaults faults;    // after finished: the rows that were refused, when read is false
  // The rows that repeat the key of an earlier row, which the storing passes over (their
  // fault is told already). Only rows not yet published are ever flagged, so the storing
  // reads no entry while it is written.
  std::vector<char> repeated;

  ImportRows() = default;
  ImportRows(const ImportRows&) = delete;
  ImportRows& operator=(const ImportRows&) = delete;
  ~ImportRows() {
    if (records) munmap(records, mapped);
  }
  bool reserve(size_t rows, int recordBytes, int keyBytes) {
    recordLength = recordBytes;
    keyLength = keyBytes;
    csv.resize(rows);
    repeated.assign(rows, 0);
    keys.resize(rows * size_t(keyBytes));
    mapped = std::max<size_t>(rows * size_t(recordBytes), 1);
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    records = static_cast<char*>(map);
    // Every page of the records is touched once; in huge pages that is 512 times fewer
    // faults, which on a virtual machine cost more than the copying into them.
    madvise(records, mapped, MADV_HUGEPAGE);
    return true;
  }
  size_t size() const { return ready.load(std::memory_order_acquire); }
  char* record(size_t row) const { return records + row * size_t(recordLength); }
  const char* key(size_t row) const { return keys.data() + row * size_t(keyLength); }
  void publish(size_t rows) {
    ready.store(rows, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex);
    grown.notify_all();
  }
  // The reading waits until row `row` is at most kAhead rows past those stored.
  void waitToRead(size_t row) {
    if (row < stored.load(std::memory_order_acquire) + kAhead) return;
    std::unique_lock<std::mutex> lock(mutex);
    consumed.wait(lock, [&] { return !storing || row < stored.load() + kAhead; });
  }
  // The storing is done with the rows before `row`: the pages that hold only their records
  // are given back, and the reading may go on.
  void storedUpTo(size_t row) {
    const size_t end = row * size_t(recordLength) / kHugePage * kHugePage;
    if (end > released) {
      madvise(records + released, end - released, MADV_DONTNEED);
      released = end;
    }
    stored.store(row, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex);
    consumed.notify_all();
  }
  // The storing takes no more rows (it failed, or every row is stored): the reading no
  // longer waits for it.
  void storingEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    storing = false;
    consumed.notify_all();
  }
  void finish(ImportFaults found) {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    read = found.empty();
    faults = std::move(found);
    grown.notify_all();
  }
  bool repeats(size_t row) const { return repeated[row] != 0; }
  // Waits for row `row`; false when the reading ended before it (the file's last row was
  // stored, or a fault stopped the reading).
  bool waitFor(size_t row) {
    if (row < size()) return true;
    std::unique_lock<std::mutex> lock(mutex);
    grown.wait(lock, [&] { return row < size() || finished; });
    return row < size();
  }
  // Waits for the end of the reading; true when every row was read and checked.
  bool waitForEnd() {
    std::unique_lock<std::mutex> lock(mutex);
    grown.wait(lock, [&] { return finished; });
    return read;
  }
};

// What an import did, or in a dry run would do.
struct ImportCounts {
  long added = 0, replaced = 0, unchanged = 0;
};

// The values of a CSV row in the layout's field order; a field the CSV does not name is empty.
void rowValues(const CsvRow& row, const std::vector<int>& fieldOfColumn, FieldValues& values) {
  for (std::string& value : values) value.clear();
  for (size_t c = 0; c < row.cells.size(); ++c) values[fieldOfColumn[c]] = row.cells[c].text;
}

// Flags in `rows.repeated` each of the rows [0, end) whose key an earlier row holds, and
// gives the earlier row of each (the first row of that key); false when every key is given
// once.
bool markRepeatedKeys(ImportRows& rows, size_t end, std::vector<size_t>& earlier) {
  const size_t length = size_t(rows.keyLength);
  auto compareKeys = [&](uint32_t one, uint32_t other) {
    return std::memcmp(rows.key(one), rows.key(other), length);
  };
  std::vector<uint32_t> order(end);
  for (size_t r = 0; r < end; ++r) order[r] = static_cast<uint32_t>(r);
  // Equal keys stay in file order, so each run of one key starts with its first row.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t one, uint32_t other) { return compareKeys(one, other) < 0; });
  bool found = false;
  size_t first = 0;
  for (size_t i = 1; i < end; ++i) {
    if (compareKeys(order[i - 1], order[i]) != 0) {
      first = i;
      continue;
    }
    if (!found) earlier.assign(end, 0);
    found = true;
    rows.repeated[order[i]] = 1;
    earlier[order[i]] = order[first];
  }
  return found;
}

// Reads every data row into a record: the values must fit their fields, make sense on their
// own, and give each key once. Every row that fails is added to `faults`, and the rows that
// fit are read on. Rows in ascending key order are published as they are read (see
// ImportRows); at the end every row read is.
void readRows(const std::vector<CsvRow>& rows, const std::string& csvName, const OpenTable& table,
              const std::vector<int>& fieldOfColumn, bool replace, ImportRows& read,
              ImportFaults& faults) {
  const TableLayout& placed = table.placed;
  const std::vector<bool> every(placed.fields.size(), true);
  std::vector<bool> given(placed.fields.size(), false);
  for (int field : fieldOfColumn) given[field] = true;
  std::vector<int> checkedColumns;  // the columns checkValue has something to say about
  for (size_t c = 0; c < fieldOfColumn.size(); ++c)
    if (hasValueCheck(placed, fieldOfColumn[c])) checkedColumns.push_back(static_cast<int>(c));
  const bool apartments = placed.name == "apartments";
  FieldValues values(placed.fields.size());
  std::string record;
  // Keys in ascending order so far hold no repetition; only rows out of order need the sort.
  bool ascending = true;
  size_t done = 0;  // rows read into records
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.cells.size() != fieldOfColumn.size()) {
      faults.add(row.line, "the number of fields",
                 csvName + " line " + std::to_string(row.line) + ": " +
                     std::to_string(row.cells.size()) + " fields, the header has " +
                     std::to_string(fieldOfColumn.size()));
      continue;
    }
    rowValues(row, fieldOfColumn, values);
    std::string reason;
    int failedField = 0;
    record.assign(size_t(table.recordLength), '\0');
    bool fits = encodeFields(placed, values, every, record, failedField, reason);
    for (size_t i = 0; fits && i < checkedColumns.size(); ++i) {
      failedField = fieldOfColumn[size_t(checkedColumns[i])];
      fits = checkValue(placed, failedField, values[failedField], reason);
    }
    if (!fits) {
      faults.add(row.line, placed.fields[failedField].column,
                 csvName + " " + cellPlace(placed, row, fieldOfColumn, failedField) + ": " +
                     reason);
      continue;
    }
    const size_t n = done++;
    if (ascending) read.waitToRead(n);
    std::memcpy(read.record(n), record.data(), record.size());
    char* key = read.keys.data() + n * size_t(read.keyLength);
    for (const KeySegment& segment : table.key.segments) {
      std::memcpy(key, record.data() + segment.offset, size_t(segment.length));
      key += segment.length;
    }
    read.csv[n] = &row;
    if (ascending && n > 0)
      ascending = std::memcmp(read.key(n - 1), read.key(n), size_t(read.keyLength)) < 0;
    if (apartments && !read.namesExtraConcepts)
      read.namesExtraConcepts = ApartmentReferences::namesExtraConcepts(placed, values, given);
    // Rows out of key order may repeat a key: those are stored only once all are checked.
    if (ascending && n % 1024 == 1023) read.publish(n + 1);
  }
  std::vector<size_t> earlier;
  if (!ascending && markRepeatedKeys(read, done, earlier)) {
    for (size_t n = 0; n < done; ++n)
      if (read.repeated[n])
        faults.add(read.csv[n]->line, "a key given twice",
                   csvName + " " + cellPlace(placed, *read.csv[n], fieldOfColumn, 0) +
                       ": duplicate key, the same as line " +
                       std::to_string(read.csv[earlier[n]]->line) +
                       (replace ? "; a --replace file gives each record once" : ""));
  }
  read.publish(done);
}

// The CSV lines of the rows that leave an apartment of a property with address_flag P
// without its own address, read back as stored.
std::vector<int> linesWithoutOwnAddress(OpenTable& table, const ImportRows& rows,
                                        const std::set<std::string>& propertyKeys) {
  std::vector<int> lines;
  const size_t propertyBytes =
      size_t(table.placed.fields[table.placed.columnIndex("property")].width);
  std::string record;
  for (size_t r = 0; r < rows.size() && !propertyKeys.empty(); ++r) {
    const std::string key(rows.key(r), size_t(rows.keyLength));
    if (propertyKeys.count(key.substr(0, propertyBytes)) &&
        table.file.find(RecordOp::GetEqual, 0, key, record) == RecordStatus::Success &&
        lacksOwnAddress(table.placed, record, propertyKeys))
      lines.push_back(rows.csv[r]->line);
  }
  return lines;
}

// A record file that refuses a read or a write for a reason of its own (access, disk, lock,
// damage), which no row of the file caused: the fault is the record file's, not a line's.
bool fileFailed(const OpenTable& table, const char* what, int16_t status, std::string& problem) {
  problem = "cannot " + std::string(what) + " " + table.shown + ": " + describeStatus(status);
  if (status == RecordStatus::AccessDenied)
    problem += "; the user running kivdata needs write access to the record file, to its -wal, "
               "-shm and -lock files and to their directory (kivdata check names those it "
               "lacks)";
  return false;
}

// Adds or replaces the records of the rows read; each row that cannot be stored is added to
// `faults`, and the rows after it are stored on. False, with `problem`, when the record file
// itself fails.
bool storeRows(ImportRows& rows, const std::string& csvName, OpenTable& table,
               const std::vector<int>& fieldOfColumn, bool replace,
               const ApartmentReferences* references, ImportCounts& counts, ImportFaults& faults,
               std::string& problem) {
  const TableLayout& placed = table.placed;
  std::vector<bool> given(placed.fields.size(), false);
  for (int field : fieldOfColumn) given[field] = true;
  const int tenant = placed.columnIndex("tenant");
  FieldValues values(placed.fields.size());
  std::string record, stored, key;
  // Whether a row's key may be stored already. Once this import has written, it holds the
  // file's write lock until it commits; if the file then holds only the records it added,
  // it held none before, and the rows' keys, each given once, are in no other record.
  bool lookUp = true, counted = false;
  struct Ended {
    ImportRows& rows;
    ~Ended() { rows.storingEnded(); }
  } ended{rows};
  for (size_t r = 0; rows.waitFor(r); ++r) {
    if (r % 1024 == 0) rows.storedUpTo(r);
    if (rows.repeats(r)) continue;
    const CsvRow& csv = *rows.csv[r];
    auto refused = [&](int field, const std::string& reason) {
      faults.add(csv.line, placed.fields[field].column,
                 csvName + " " + cellPlace(placed, csv, fieldOfColumn, field) + ": " + reason);
    };
    record.assign(rows.record(r), size_t(rows.recordLength));
    bool exists = false;
    if (lookUp) {
      key.clear();
      for (const KeySegment& segment : table.key.segments)
        key.append(record, size_t(segment.offset), size_t(segment.length));
      int16_t status = table.file.find(RecordOp::GetEqual, 0, key, stored);
      if (status != RecordStatus::Success && status != RecordStatus::KeyNotFound)
        return fileFailed(table, "read", status, problem);
      exists = status == RecordStatus::Success;
    }
    if (exists && !replace) {
      refused(0, "duplicate key, a record with this key is already stored (--replace "
                 "replaces it)");
      continue;
    }
    if (!exists && tenant >= 0 && !given[tenant]) {
      faults.add(csv.line, "a missing column tenant",
                 csvName + " line " + std::to_string(csv.line) +
                     ": this row adds an apartment, and the file has no column tenant, so it "
                     "would be stored as vacant; add the column tenant (the tenant's code, 0 "
                     "or empty for a vacant apartment)");
      continue;
    }
    int failedField = 0;
    std::string reason;
    if (exists) {
      rowValues(csv, fieldOfColumn, values);
      record = stored;
      if (!encodeFields(placed, values, given, record, failedField, reason)) {
        refused(failedField, reason);
        continue;
      }
      if (references) {
        FieldValues decoded;
        if (!decodeRecord(placed, record, decoded, reason)) {
          refused(0, reason);
          continue;
        }
        if (!references->check(placed, decoded, given, failedField, reason)) {
          refused(failedField, reason);
          continue;
        }
      }
    } else if (references && !references->checkRecord(placed, record, failedField, reason)) {
      refused(failedField, reason);
      continue;
    }
    if (exists && record == stored) {
      ++counts.unchanged;
      continue;
    }
    int16_t status = exists ? table.file.update(record) : table.file.insert(record);
    if (status == RecordStatus::DuplicateKey) {
      refused(0, "duplicate key: another record holds the same value of a unique key of " +
                     table.shown + " (" + describeStatus(status) + ")");
      continue;
    }
    if (status != RecordStatus::Success) return fileFailed(table, "write", status, problem);
    ++(exists ? counts.replaced : counts.added);
    if (!counted) {
      counted = true;
      FileLayout description;
      uint32_t records = 0;
      status = table.file.stat(description, records);
      if (status != RecordStatus::Success) {
        problem = "cannot read the description of " + table.shown + ": " + describeStatus(status);
        return false;
      }
      lookUp = records != static_cast<uint32_t>(counts.added);
    }
  }
  return true;
}

}  // namespace

namespace {

// An argument as a shell takes it back: quoted when it holds anything but plain characters.
std::string shellWord(const std::string& word) {
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                             "_-./=:,+@%") == std::string::npos)
    return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The import's command line as given, without --amounts, for a message that offers it again.
std::string importCommandLine(const ParsedArguments& arguments) {
  std::string line = "kivdata import";
  for (const std::string& word : arguments.positional) line += " " + shellWord(word);
  for (const auto& [name, value] : arguments.options) {
    if (name == "amounts") continue;
    line += " --" + name;
    if (name != "replace" && name != "dry-run") line += " " + shellWord(value);
  }
  return line;
}

// Data rows that hold only separators and blanks, as a spreadsheet saves formatted rows that
// are empty, are taken out like empty lines; returns how many.
size_t dropBlankRows(std::vector<CsvRow>& rows) {
  auto blank = [](const CsvRow& row) {
    for (const CsvCell& cell : row.cells)
      if (cell.text.find_first_not_of(" \t") != std::string::npos) return false;
    return true;
  };
  if (rows.size() < 2) return 0;
  const auto kept = std::remove_if(rows.begin() + 1, rows.end(), blank);
  const size_t dropped = static_cast<size_t>(rows.end() - kept);
  rows.erase(kept, rows.end());
  return dropped;
}

// "1 property", "3 apartments".
std::string countOf(size_t count, const TableLayout& layout) {
  std::string name = layout.name;
  if (count == 1) name = name == "properties" ? "property" : name.substr(0, name.size() - 1);
  return std::to_string(count) + " " + name;
}

// Tells every refused row, in line order, then what they were refused for.
int importRefused(const ImportFaults& faults, const std::string& csvName,
                  const std::string& problem, const std::string& nothing) {
  if (faults.empty()) return commandFailed("import", problem + nothing);
  for (const std::string& message : faults.messages()) commandFailed("import", message);
  if (!problem.empty()) commandFailed("import", problem);
  return commandFailed("import", faults.summary(csvName) + nothing);
}

}  // namespace

int runImport(const ParsedArguments& arguments) {
  const TableLayout* layout = namedLayout("import", arguments.positional[0]);
  if (!layout) return kExitUsage;
  const bool replace = arguments.has("replace"), dryRun = arguments.has("dry-run");
  std::string path = recordFilePath(arguments.positional[1]);
  const std::string& csvName = arguments.positional[2];
  std::string text, problem;
  CsvOptions options;
  if (!readCsvOptions(arguments, options, problem)) return commandUsage("import", problem);
  if (!readWhole(csvName, text)) return commandFailed("import", "cannot read " + csvName);
  if (!decodeCsvText(text, options.encoding, problem))
    return commandFailed("import", csvName + " " + problem);
  std::vector<CsvRow> rows;
  char separator = ',';
  if (!parseCsv(text, rows, separator, problem))
    return commandFailed("import", csvName + " " + problem);
  std::string().swap(text);  // the rows hold every cell
  if (rows.empty()) return commandFailed("import", csvName + " is empty: no header row");
  std::vector<int> fieldOfColumn;
  if (!mapHeader(*layout, rows[0], csvName, fieldOfColumn, problem))
    return commandFailed("import", problem);
  const size_t blankRows = dropBlankRows(rows);
  for (size_t r = 1; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].cells.size() && c < fieldOfColumn.size(); ++c)
      tidyValue(*layout, fieldOfColumn[c], rows[r].cells[c].text);
  // Amounts as the file writes them (money or whole hundredths) become hundredths.
  ImportFaults faults;
  if (!readAmountCells(*layout, fieldOfColumn, rows, options.amounts, separator, csvName,
                       importCommandLine(arguments), faults, problem))
    return commandFailed("import", problem);

  OpenTable table;
  if (!openTable(path, RecordOpenMode::Normal, *layout, table, problem))
    return commandFailed("import", problem);
  const std::string nothing = "; nothing was imported into " + table.shown;
  // The rows are read into records and checked on a thread of their own while this one
  // stores those read so far; the faults of both are told together once the whole file is
  // checked, and nothing is stored then.
  const size_t count = rows.size() - 1;
  ImportRows read;
  int keyLength = 0;
  for (const KeySegment& segment : table.key.segments) keyLength += segment.length;
  if (!read.reserve(count, table.recordLength, keyLength))
    return commandFailed("import", "not enough memory for the records of " + csvName + nothing);
  std::thread reader([&] {
    ImportFaults found;
    readRows(rows, csvName, table, fieldOfColumn, replace, read, found);
    read.finish(std::move(found));
  });
  struct Joined {
    std::thread& thread;
    ImportRows& read;
    ~Joined() {
      read.storingEnded();
      thread.join();
    }
  } joined{reader, read};
  // A fault of the file as a whole, found before the storing, told after the rows' faults.
  auto failedAfterRows = [&](const std::string& found) {
    read.storingEnded();
    read.waitForEnd();
    faults.merge(std::move(read.faults));
    return importRefused(faults, csvName, found, nothing);
  };

  // Apartments are checked against the properties and the concepts beside their file.
  ApartmentReferences references;
  std::string conceptsProblem;  // told only when a row names an extra concept
  std::set<std::string> ownAddressKeys;  // properties whose apartments have their own address
  std::vector<int> noOwnAddress;         // lines that leave one without
  const bool apartments = layout->name == "apartments";
  if (apartments) {
    const int tenant = layout->columnIndex("tenant");
    bool tenantGiven = false;
    for (int field : fieldOfColumn) tenantGiven = tenantGiven || field == tenant;
    if (!tenantGiven && !replace)
      return failedAfterRows(csvName + " line " + std::to_string(rows[0].line) +
                             ": no column tenant, so every apartment would be stored as "
                             "vacant; add the column tenant (the tenant's code, 0 or empty "
                             "for a vacant apartment)");
    if (!references.loadProperties(path, problem)) return failedAfterRows(problem);
    // Whether a row names one is known when all are read; until then a row that does fails
    // to store, without the concepts.
    references.loadConcepts(path, conceptsProblem);
    ownAddressKeys = ownAddressPropertiesBeside(path);
  }

  ImportCounts counts;
  ImportFaults storeFaults;
  bool checked = false;
  bool stored = inOneTransaction(
      [&](std::string& failure) {
        if (!storeRows(read, csvName, table, fieldOfColumn, replace,
                       apartments ? &references : nullptr, counts, storeFaults, failure))
          return false;
        if (apartments) noOwnAddress = linesWithoutOwnAddress(table, read, ownAddressKeys);
        checked = true;
        // Every row is stored only when no row, read or stored, was refused.
        if (!read.waitForEnd() || !faults.empty() || !storeFaults.empty()) return false;
        return !dryRun;  // a dry run ends here and drops what it wrote
      },
      problem);
  read.storingEnded();
  read.waitForEnd();
  faults.merge(std::move(read.faults));
  faults.merge(std::move(storeFaults));
  if (!checked) return importRefused(faults, csvName, problem, nothing);
  // Without the concepts every row that names an extra concept was refused for it: the
  // concepts file is what to fix.
  if (read.namesExtraConcepts && !conceptsProblem.empty())
    return commandFailed("import", conceptsProblem + nothing);
  if (!faults.empty()) return importRefused(faults, csvName, "", nothing);
  if (!noOwnAddress.empty() && (stored || checked))
    std::cerr << "kivdata import: warning: " << ownAddressWarning(csvName, noOwnAddress) << "\n";
  const std::string tally = std::to_string(counts.added) + " added, " +
                            std::to_string(counts.replaced) + " replaced, " +
                            std::to_string(counts.unchanged) + " unchanged";
  const std::string skipped =
      blankRows == 0 ? ""
                     : " (" + std::to_string(blankRows) +
                           (blankRows == 1 ? " row" : " rows") + " of blanks skipped)";
  if (dryRun) {
    commandDone("dry run: " + countOf(read.size(), *layout) + " checked against " + table.shown +
                ": " + tally + "; nothing was stored" + skipped);
    return kExitSuccess;
  }
  if (!stored) return commandFailed("import", problem + nothing);
  commandDone("imported " + countOf(read.size(), *layout) + " into " + table.shown +
              (replace ? ": " + tally : "") + skipped);
  return kExitSuccess;
}

int runExport(const ParsedArguments& arguments) {
  const TableLayout* layout = namedLayout("export", arguments.positional[0]);
  if (!layout) return kExitUsage;
  std::string path = recordFilePath(arguments.positional[1]);
  std::string csvName = arguments.positional.size() > 2 ? arguments.positional[2] : "-";
  OpenTable table;
  std::string problem;
  CsvOptions options;
  if (!readCsvOptions(arguments, options, problem)) return commandUsage("export", problem);
  if (!openTable(path, RecordOpenMode::ReadOnly, *layout, table, problem))
    return commandFailed("export", problem);
  const TableLayout& placed = table.placed;
  // Amounts are written as money unless --amounts hundredths, so that the file shows its
  // unit: a decimal comma where the fields are separated by ";" (as spreadsheets here save
  // them), a point otherwise; import reads either back without being told.
  const char decimal = options.separator == ';' ? ',' : '.';

  std::string text = csvLine(placed.columns(), options.separator);
  std::string record;
  FieldValues values;
  long count = 0;
  int16_t status;
  for (status = table.file.first(0, record); status == RecordStatus::Success;
       status = table.file.next(record)) {
    ++count;
    const std::string where = table.shown + " record " + std::to_string(count) + " in key order";
    if (!decodeRecord(placed, record, values, problem))
      return commandFailed("export", where + ": " + problem);
    for (const FieldLayout& field : placed.fields)
      if (field.encoding == FieldEncoding::ConceptCode &&
          !isConceptKeyByte(static_cast<uint8_t>(record[field.offset])))
        std::cerr << "kivdata export: warning: " << where << " has the key byte "
                  << static_cast<int>(static_cast<uint8_t>(record[field.offset]))
                  << ", which is neither a fixed concept (1 to 10) nor an extra one (E1 to "
                     "E99); it is written as that number, which import refuses\n";
    if (options.amounts != AmountUnit::Hundredths) writeAmountsInEuros(placed, values, decimal);
    text += csvLine(values, options.separator);
  }
  if (status != RecordStatus::EndOfFile)
    return commandFailed("export", "cannot read " + table.shown + ": " + describeStatus(status));
  if (!encodeCsvText(text, options.encoding, problem))
    return commandFailed("export", "cannot write the records of " + table.shown +
                                       " in Windows-1252: CSV " + problem +
                                       "; export them in UTF-8 (leave out --encoding)");
  if (csvName == "-") {
    std::cout << text << std::flush;
    return kExitSuccess;
  }
  if (!writeFileBytes(csvName, text)) return commandFailed("export", "cannot write " + csvName);
  commandDone("exported " + countOf(size_t(count), *layout) + " to " + csvName);
  return kExitSuccess;
}
