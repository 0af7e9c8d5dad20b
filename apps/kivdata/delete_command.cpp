// delete: records of the three tables by their keys, in one transaction; a property together
// with its apartments when asked to.
#include <map>
#include <string>
#include <vector>

#include "check_report.h"
#include "commands.h"
#include "concept_use.h"
#include "import_checks.h"
#include "record_file_names.h"
#include "table_transfer.h"

namespace {

// One key to delete: where it was given, the key value, and the key as the table writes it.
struct KeyToDelete {
  std::string where;  // "key 12/3" or "keys.csv line 4"
  std::string key;
  std::string shown;  // "12/3", "E11"
};

// The key as the table writes it: "12", "12/3", "E11".
std::string shownKey(const TableLayout& layout, const FieldValues& values) {
  std::string text;
  for (size_t f = 0; f < layout.fields.size(); ++f)
    if (layout.fields[f].key) text += (text.empty() ? "" : "/") + values[f];
  return text;
}

// The key of the row holding only the key values; false with the field and the reason when
// one does not fit.
bool keyOfValues(const OpenTable& table, const FieldValues& values, KeyToDelete& entry,
                 int& failedField, std::string& problem) {
  std::string record;
  if (!encodeRecord(table.placed, values, table.recordLength, record, failedField, problem))
    return false;
  entry.key = table.keyOf(record);
  FieldValues written;
  if (!decodeRecord(table.placed, record, written, problem)) return false;
  entry.shown = shownKey(table.placed, written);
  return true;
}

// The keys written on the command line: "12" for a property, "12/3" for apartment 3 of
// property 12, "3" or "E11" for a concept. False with a usage problem.
bool keysOfArguments(const OpenTable& table, const std::vector<std::string>& arguments,
                     std::vector<KeyToDelete>& keys, std::string& problem) {
  const TableLayout& placed = table.placed;
  std::vector<int> keyFields;
  for (size_t f = 0; f < placed.fields.size(); ++f)
    if (placed.fields[f].key) keyFields.push_back(static_cast<int>(f));
  for (const std::string& argument : arguments) {
    FieldValues values(placed.fields.size());
    std::string rest = argument;
    for (size_t k = 0; k < keyFields.size(); ++k) {
      size_t slash = k + 1 < keyFields.size() ? rest.find('/') : std::string::npos;
      if (k + 1 < keyFields.size() && slash == std::string::npos) {
        problem = "key \"" + argument + "\": an apartment is named by its property and its " +
                  "number, PROPERTY/APARTMENT (12/3)";
        return false;
      }
      values[keyFields[k]] = rest.substr(0, slash);
      rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    KeyToDelete entry;
    entry.where = "key " + argument;
    int failedField = 0;
    std::string reason;
    if (!keyOfValues(table, values, entry, failedField, reason)) {
      problem = "key \"" + argument + "\": " + placed.fields[failedField].column + " " + reason;
      return false;
    }
    keys.push_back(entry);
  }
  return true;
}

// The keys of the rows of a CSV file whose header names the key columns (other columns of
// the table may be there; they are not looked at).
bool keysOfCsv(const OpenTable& table, const std::string& csvName, std::vector<KeyToDelete>& keys,
               std::string& problem) {
  std::string text;
  if (!readWhole(csvName, text)) {
    problem = "cannot read " + csvName;
    return false;
  }
  std::vector<CsvRow> rows;
  if (!parseCsv(text, rows, problem)) {
    problem = csvName + " " + problem;
    return false;
  }
  if (rows.empty()) {
    problem = csvName + " is empty: no header row";
    return false;
  }
  const TableLayout& placed = table.placed;
  std::vector<int> fieldOfColumn;
  if (!mapHeader(placed, rows[0], csvName, fieldOfColumn, problem)) return false;
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.cells.size() != fieldOfColumn.size()) {
      problem = csvName + " line " + std::to_string(row.line) + ": " +
                std::to_string(row.cells.size()) + " fields, the header has " +
                std::to_string(fieldOfColumn.size());
      return false;
    }
    FieldValues values(placed.fields.size());
    for (size_t c = 0; c < row.cells.size(); ++c)
      if (placed.fields[fieldOfColumn[c]].key) values[fieldOfColumn[c]] = row.cells[c].text;
    KeyToDelete entry;
    entry.where = csvName + " line " + std::to_string(row.line);
    int failedField = 0;
    std::string reason;
    if (!keyOfValues(table, values, entry, failedField, reason)) {
      problem = csvName + " " + cellPlace(placed, row, fieldOfColumn, failedField) + ": " + reason;
      return false;
    }
    keys.push_back(entry);
  }
  return true;
}

// The apartments of the property whose code `code` (its decoded text) a properties record
// holds, as "12/3", with the file placed on the first of them.
bool apartmentsOf(OpenTable& apartments, const std::string& code, bool remove,
                  std::vector<std::string>& found, std::string& problem) {
  const TableLayout& placed = apartments.placed;
  const int property = placed.columnIndex("property");
  FieldValues first(placed.fields.size());
  first[property] = code;
  first[placed.columnIndex("apartment")] = "0";
  std::string start;
  int failedField = 0;
  if (!encodeRecord(placed, first, apartments.recordLength, start, failedField, problem))
    return false;
  std::string record;
  FieldValues values;
  int16_t status =
      apartments.file.find(RecordOp::GetGreaterOrEqual, 0, apartments.keyOf(start), record);
  while (status == RecordStatus::Success) {
    if (!decodeRecord(placed, record, values, problem)) {
      problem = apartments.shown + ": " + problem;
      return false;
    }
    if (values[property] != code) break;
    found.push_back(shownKey(placed, values));
    if (remove) {
      status = apartments.file.remove();
      if (status != RecordStatus::Success) {
        problem = "cannot delete apartment " + found.back() + " of " + apartments.shown + ": " +
                  describeStatus(status);
        return false;
      }
    }
    status = apartments.file.next(record);
  }
  if (status != RecordStatus::Success && status != RecordStatus::EndOfFile) {
    problem = "cannot read " + apartments.shown + ": " + describeStatus(status);
    return false;
  }
  return true;
}

// Concepts that apartments still use are refused, naming up to this many of them.
constexpr size_t kNamedApartments = 10;

// A concept an apartment still uses is not deleted: its amounts would silently move to the
// rest of the listing. False, naming the first such concept's apartments, when one is.
bool conceptsUnused(OpenTable& apartments, const std::vector<KeyToDelete>& keys,
                    std::string& failure) {
  std::vector<uint8_t> concepts;
  for (const KeyToDelete& key : keys) concepts.push_back(static_cast<uint8_t>(key.key[0]));
  std::vector<std::vector<std::string>> users;
  if (!apartmentsUsingConcepts(apartments, concepts, users, failure)) return false;
  for (size_t c = 0; c < keys.size(); ++c) {
    if (users[c].empty()) continue;
    const KeyToDelete& key = keys[c];
    failure = key.where + ": concept " + key.shown + " is still used by " +
              plural(users[c].size(), "apartment") + " in " + apartments.shown + " (" +
              firstNames(users[c], kNamedApartments) +
              "); their amounts would be listed as RESTA. Give those apartments another "
              "concept, or set the amount to 0 (kivdata import apartments --replace), then "
              "delete it";
    return false;
  }
  return true;
}

}  // namespace

int runDelete(const ParsedArguments& arguments) {
  const TableLayout* layout = namedLayout("delete", arguments.positional[0]);
  if (!layout) return kExitUsage;
  const std::vector<std::string> given(arguments.positional.begin() + 2,
                                       arguments.positional.end());
  const bool fromCsv = arguments.has("from");
  const bool withApartments = arguments.has("with-apartments");
  if (fromCsv == !given.empty())
    return commandUsage("delete", fromCsv ? "give the keys either as arguments or with --from, "
                                            "not both"
                                          : "no key given: name the records to delete, or "
                                            "give --from CSV");
  const bool properties = layout->name == "properties";
  const bool concepts = layout->name == "concepts";
  if (withApartments && !properties)
    return commandUsage("delete", "--with-apartments goes with properties only");

  const std::string path = recordFilePath(arguments.positional[1]);
  OpenTable table;
  std::string problem;
  if (!openTable(path, RecordOpenMode::Normal, *layout, table, problem))
    return commandFailed("delete", problem);
  const std::string nothing = "; nothing was deleted";
  std::vector<KeyToDelete> keys;
  if (fromCsv) {
    if (!keysOfCsv(table, arguments.option("from"), keys, problem))
      return commandFailed("delete", problem + nothing);
  } else if (!keysOfArguments(table, given, keys, problem)) {
    return commandUsage("delete", problem);
  }
  std::map<std::string, std::string> whereOfKey;
  for (const KeyToDelete& key : keys) {
    auto [seen, first] = whereOfKey.emplace(key.key, key.where);
    if (!first)
      return commandFailed("delete", key.where + ": " + key.shown + " is named twice (first at " +
                                         seen->second + ")" + nothing);
  }

  // A property's apartments, and the apartments that use a concept, are in the apartments
  // file beside it.
  OpenTable apartments;
  if ((properties || concepts) &&
      !openTable(recordFileBeside(path, findTableLayout("apartments")->fileName),
                 withApartments ? RecordOpenMode::Normal : RecordOpenMode::ReadOnly,
                 *findTableLayout("apartments"), apartments, problem))
    return commandFailed(
        "delete", std::string("the apartments of the ") + (properties ? "properties" : "concepts") +
                      " are looked up in the apartments file beside them: " + problem + nothing);

  long apartmentsDeleted = 0;
  bool deleted = inOneTransaction(
      [&](std::string& failure) {
        if (concepts && !conceptsUnused(apartments, keys, failure)) return false;
        for (const KeyToDelete& key : keys) {
          std::string record;
          int16_t status = table.file.find(RecordOp::GetEqual, 0, key.key, record);
          if (status == RecordStatus::KeyNotFound) {
            failure = key.where + ": " + table.shown + " holds no record with the key " + key.shown;
            return false;
          }
          if (status != RecordStatus::Success) {
            failure = key.where + ": cannot read " + table.shown + ": " + describeStatus(status);
            return false;
          }
          if (properties) {
            std::vector<std::string> found;
            if (!apartmentsOf(apartments, key.shown, withApartments, found, failure)) {
              failure = key.where + ": " + failure;
              return false;
            }
            if (!found.empty() && !withApartments) {
              failure = key.where + ": property " + key.shown + " still has " +
                        plural(found.size(), "apartment") + " in " + apartments.shown + " (" +
                        firstNames(found, 8) +
                        "); delete them first, or give --with-apartments to delete them with it";
              return false;
            }
            apartmentsDeleted += static_cast<long>(found.size());
          }
          status = table.file.remove();
          if (status != RecordStatus::Success) {
            failure = key.where + ": cannot delete " + key.shown + " from " + table.shown + ": " +
                      describeStatus(status);
            return false;
          }
        }
        return true;
      },
      problem);
  if (!deleted) return commandFailed("delete", problem + nothing);
  std::string done =
      "deleted " + plural(keys.size(), singular(layout->name)) + " from " + table.shown;
  if (apartmentsDeleted > 0)
    done += std::string(keys.size() == 1 ? " and its " : " and their ") +
            plural(static_cast<size_t>(apartmentsDeleted), "apartment") + " from " +
            apartments.shown;
  commandDone(done);
  return kExitSuccess;
}
