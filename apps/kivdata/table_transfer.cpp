// import and export: the records of the three files of an installation as CSV tables.
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "commands.h"
#include "csv.h"
#include "csv_options.h"
#include "field_layouts.h"
#include "import_checks.h"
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
    std::string name = header.cells[c].text;
    size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    std::string where = csvName + " line " + std::to_string(header.line) + ", column " +
                        std::to_string(c + 1) + ": ";
    int field = layout.columnIndex(name);
    if (field < 0) {
      problem = where + "unknown column \"" + name + "\"; the columns of " + layout.name +
                " are " + joined(layout.columns());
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

// One row of an import: its values, and the record they make on their own (every field the
// CSV does not name blank or zero).
struct ImportRow {
  const CsvRow* csv = nullptr;
  FieldValues values;
  std::string record;
  std::string key;
};

// What an import did, or in a dry run would do.
struct ImportCounts {
  long added = 0, replaced = 0, unchanged = 0;
};

// Reads every data row into a record: the values must fit their fields, make sense on their
// own, and give each key once.
bool readRows(const std::vector<CsvRow>& rows, const std::string& csvName, const OpenTable& table,
              const std::vector<int>& fieldOfColumn, bool replace, std::vector<ImportRow>& read,
              std::string& problem) {
  const TableLayout& placed = table.placed;
  std::map<std::string, int> lineOfKey;
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.cells.size() != fieldOfColumn.size()) {
      problem = csvName + " line " + std::to_string(row.line) + ": " +
                std::to_string(row.cells.size()) + " fields, the header has " +
                std::to_string(fieldOfColumn.size());
      return false;
    }
    ImportRow entry;
    entry.csv = &row;
    entry.values.assign(placed.fields.size(), "");
    for (size_t c = 0; c < row.cells.size(); ++c)
      entry.values[fieldOfColumn[c]] = row.cells[c].text;
    std::string reason;
    int failedField = 0;
    bool fits = encodeRecord(placed, entry.values, table.recordLength, entry.record, failedField,
                             reason);
    for (size_t c = 0; fits && c < row.cells.size(); ++c) {
      failedField = fieldOfColumn[c];
      fits = checkValue(placed, failedField, entry.values[failedField], reason);
    }
    if (!fits) {
      problem = csvName + " " + cellPlace(placed, row, fieldOfColumn, failedField) + ": " + reason;
      return false;
    }
    entry.key = table.keyOf(entry.record);
    auto [seen, first] = lineOfKey.emplace(entry.key, row.line);
    if (!first) {
      problem = csvName + " " + cellPlace(placed, row, fieldOfColumn, 0) + ": duplicate key, " +
                "the same as line " + std::to_string(seen->second) +
                (replace ? "; a --replace file gives each record once" : "");
      return false;
    }
    read.push_back(std::move(entry));
  }
  return true;
}

// Adds or replaces the records of the rows; false, with the row's place, on the first that
// cannot be stored.
bool storeRows(const std::vector<ImportRow>& rows, const std::string& csvName, OpenTable& table,
               const std::vector<int>& fieldOfColumn, bool replace,
               const ApartmentReferences* references, ImportCounts& counts,
               std::string& problem) {
  const TableLayout& placed = table.placed;
  std::vector<bool> given(placed.fields.size(), false);
  for (int field : fieldOfColumn) given[field] = true;
  const std::vector<bool> every(placed.fields.size(), true);
  const int tenant = placed.columnIndex("tenant");
  for (const ImportRow& row : rows) {
    const CsvRow& csv = *row.csv;
    auto failed = [&](int field, const std::string& reason) {
      problem = csvName + " " + cellPlace(placed, csv, fieldOfColumn, field) + ": " + reason;
      return false;
    };
    std::string stored;
    int16_t status = table.file.find(RecordOp::GetEqual, 0, row.key, stored);
    if (status != RecordStatus::Success && status != RecordStatus::KeyNotFound)
      return failed(0, "cannot look the key up: " + describeStatus(status));
    const bool exists = status == RecordStatus::Success;
    if (exists && !replace)
      return failed(0, "duplicate key, a record with this key is already stored (--replace "
                       "replaces it)");
    if (!exists && tenant >= 0 && !given[tenant]) {
      problem = csvName + " line " + std::to_string(csv.line) +
                ": this row adds an apartment, and the file has no column tenant, so it would "
                "be stored as vacant; add the column tenant (the tenant's code, 0 or empty "
                "for a vacant apartment)";
      return false;
    }
    std::string record = row.record;
    int failedField = 0;
    std::string reason;
    if (exists) {
      record = stored;
      if (!encodeFields(placed, row.values, given, record, failedField, reason))
        return failed(failedField, reason);
    }
    if (references) {
      FieldValues values;
      if (!decodeRecord(placed, record, values, reason)) return failed(0, reason);
      if (!references->check(placed, values, exists ? given : every, failedField, reason))
        return failed(failedField, reason);
    }
    if (exists && record == stored) {
      ++counts.unchanged;
      continue;
    }
    status = exists ? table.file.update(record) : table.file.insert(record);
    if (status == RecordStatus::DuplicateKey)
      return failed(0, "duplicate key: another record holds the same value of a unique key "
                       "of " + table.shown + " (" + describeStatus(status) + ")");
    if (status != RecordStatus::Success) return failed(0, describeStatus(status));
    ++(exists ? counts.replaced : counts.added);
  }
  return true;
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
  if (rows.empty()) return commandFailed("import", csvName + " is empty: no header row");
  std::vector<int> fieldOfColumn;
  if (!mapHeader(*layout, rows[0], csvName, fieldOfColumn, problem))
    return commandFailed("import", problem);
  // Amounts as the file writes them (money or whole hundredths) become hundredths.
  std::string amountNote;
  if (!readAmountCells(*layout, fieldOfColumn, rows, options.amounts, separator, csvName,
                       amountNote, problem))
    return commandFailed("import", problem);

  OpenTable table;
  if (!openTable(path, RecordOpenMode::Normal, *layout, table, problem))
    return commandFailed("import", problem);
  const std::string nothing = "; nothing was imported into " + table.shown;
  std::vector<ImportRow> read;
  if (!readRows(rows, csvName, table, fieldOfColumn, replace, read, problem))
    return commandFailed("import", problem + nothing);

  // Apartments are checked against the properties and the concepts beside their file.
  ApartmentReferences references;
  const bool apartments = layout->name == "apartments";
  if (apartments) {
    const int tenant = layout->columnIndex("tenant");
    bool tenantGiven = false;
    for (int field : fieldOfColumn) tenantGiven = tenantGiven || field == tenant;
    if (!tenantGiven && !replace)
      return commandFailed("import", csvName + " line " + std::to_string(rows[0].line) +
                                         ": no column tenant, so every apartment would be "
                                         "stored as vacant; add the column tenant (the "
                                         "tenant's code, 0 or empty for a vacant apartment)" +
                                         nothing);
    if (!references.loadProperties(path, problem))
      return commandFailed("import", problem + nothing);
    std::vector<bool> given(layout->fields.size(), false);
    for (int field : fieldOfColumn) given[field] = true;
    bool namesConcepts = false;
    for (const ImportRow& row : read)
      namesConcepts =
          namesConcepts || ApartmentReferences::namesExtraConcepts(*layout, row.values, given);
    if (namesConcepts && !references.loadConcepts(path, problem))
      return commandFailed("import", problem + nothing);
  }

  ImportCounts counts;
  bool checked = false;
  bool stored = inOneTransaction(
      [&](std::string& failure) {
        if (!storeRows(read, csvName, table, fieldOfColumn, replace,
                       apartments ? &references : nullptr, counts, failure))
          return false;
        checked = true;
        return !dryRun;  // a dry run ends here and drops what it wrote
      },
      problem);
  if (!amountNote.empty() && (stored || checked)) commandDone(amountNote);
  const std::string tally = std::to_string(counts.added) + " added, " +
                            std::to_string(counts.replaced) + " replaced, " +
                            std::to_string(counts.unchanged) + " unchanged";
  if (dryRun && checked) {
    commandDone("dry run: " + std::to_string(read.size()) + " " + layout->name +
                " checked against " + table.shown + ": " + tally + "; nothing was stored");
    return kExitSuccess;
  }
  if (!stored) return commandFailed("import", problem + nothing);
  commandDone("imported " + std::to_string(read.size()) + " " + layout->name + " into " +
              table.shown + (replace ? ": " + tally : ""));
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
  // Amounts in euros take a decimal comma where the fields are separated by ";" (as
  // spreadsheets here save them), a point otherwise; import reads either back.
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
    if (options.amounts == AmountUnit::Euros) writeAmountsInEuros(placed, values, decimal);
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
  commandDone("exported " + std::to_string(count) + " " + layout->name + " to " + csvName);
  return kExitSuccess;
}
