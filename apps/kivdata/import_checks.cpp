/*
 * Helpers an import uses beyond encoding: they find the record files beside the target, tidy
 * spreadsheet cells, check address_flag, and check apartments against the installation's
 * properties and extra concepts. ApartmentReferences is filled first by loadProperties and, when a
 * row names an extra concept, by loadConcepts, each reading a sibling file by key 0 into a set.
 * check then looks up decoded values, and checkRecord looks up the bytes of an encoded record,
 * both through checkNumbers. Until they are loaded the sets are empty, so every given property and
 * every extra code other than 0 is refused.
 */
#include "import_checks.h"

#include "command_line.h"
#include "table_transfer.h"

namespace {

// The extra and last entries' code columns of the apartments.
bool isExtraCodeColumn(const std::string& column) {
  // Matches last_code and any column that starts with extra and ends with _code, such as
  // extra2_code; the bare name "extra" is too short to match.
  return column == "last_code" || (column.rfind("extra", 0) == 0 && column.size() > 5 &&
                                   column.compare(column.size() - 5, 5, "_code") == 0);
}

// An empty cell, or one parseInteger refuses, counts as 0, the value that names no concept.
long long numberOf(const std::string& text) {
  long long number = 0;
  return text.empty() || !parseInteger(text, INT32_MIN, INT32_MAX, number) ? 0 : number;
}

// "E11, E12, E30", at most `most` of them.
std::string conceptList(const std::set<int>& numbers, size_t most) {
  std::string text;
  size_t count = 0;
  for (int number : numbers) {
    // numbers is ordered, so the list is ascending; with most 2 and {11, 12, 30}, the third pass
    // returns "E11, E12 ...".
    if (count++ == most) return text + " ...";
    text += (text.empty() ? "E" : ", E") + std::to_string(number);
  }
  return text;
}

}  // namespace

std::string recordFileBeside(const std::string& path, const std::string& baseName) {
  size_t slash = path.find_last_of("/\\");
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return directory + baseName + ".dat";
}

std::string trimmedCell(const std::string& text) {
  // Only blanks and tabs are stripped, and a cell holding nothing else becomes empty.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void tidyValue(const TableLayout& layout, int field, std::string& value) {
  const bool flag = hasValueCheck(layout, field);
  // Text fields are left as written, except address_flag, whose single character is checked.
  if (layout.fields[field].encoding == FieldEncoding::Text && !flag) return;
  // Returns early when nothing would change: no blank or tab at either end, and not the lowercase
  // p.
  if (value.empty() || (value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
                        value.back() != '\t' && value != "p"))
    return;
  // For address_flag a lone blank becomes empty, which encodes back to a blank; " 5 " in a number
  // field becomes "5".
  value = trimmedCell(value);
  if (flag && value == "p") value = "P";
}

bool hasValueCheck(const TableLayout& layout, int field) {
  return layout.name == "properties" && layout.fields[field].column == "address_flag";
}

bool checkValue(const TableLayout& layout, int field, const std::string& value,
                std::string& problem) {
  // An empty value, "P" and one blank pass; a lowercase "p" passes only after tidyValue.
  if (hasValueCheck(layout, field) && !value.empty() && value != "P" && value != " ") {
    problem = "\"" + value +
              "\" is neither P nor blank; write P when the property's apartments carry their "
              "own address (own_address), or leave it blank when they take the property's";
    return false;
  }
  return true;
}

bool ApartmentReferences::loadProperties(const std::string& apartmentsPath, std::string& problem) {
  // findTableLayout("properties") does not return null here, since buildLayouts holds that table.
  const TableLayout& properties = *findTableLayout("properties");
  OpenTable table;
  std::string reason;
  if (!openTable(recordFileBeside(apartmentsPath, properties.fileName), RecordOpenMode::ReadOnly,
                 properties, table, reason)) {
    problem =
        "the apartments' properties are looked up in the properties file beside them: " + reason;
    return false;
  }
  propertiesShown_ = table.shown;
  const FieldLayout& code = table.placed.fields[table.placed.columnIndex("code")];
  std::string record;
  int16_t status;
  // Walks the file by key 0 from the first record on. The loop ends on the first status other than
  // Success, and only EndOfFile counts as reaching the end.
  for (status = table.file.first(0, record); status == RecordStatus::Success;
       status = table.file.next(record)) {
    long long number = 0;
    // A code whose bytes are not packed digits is skipped and so never matches a row.
    if (unpackDecimal(record.substr(code.offset, code.width), number))
      propertyCodes_.insert(number);
  }
  if (status != RecordStatus::EndOfFile) {
    problem = "cannot read " + table.shown + ": " + describeStatus(status);
    return false;
  }
  return true;
}

bool ApartmentReferences::loadConcepts(const std::string& apartmentsPath, std::string& problem) {
  const TableLayout& concepts = *findTableLayout("concepts");
  OpenTable table;
  std::string reason;
  if (!openTable(recordFileBeside(apartmentsPath, concepts.fileName), RecordOpenMode::ReadOnly,
                 concepts, table, reason)) {
    problem =
        "the apartments' extra concepts are looked up in the concepts file beside them: " + reason;
    return false;
  }
  conceptsShown_ = table.shown;
  // The code byte's position comes from table.placed, whose ConceptCode offset is the file's key
  // position (see placedFor).
  const int offset = table.placed.fields[table.placed.columnIndex("code")].offset;
  std::string record;
  int16_t status;
  for (status = table.file.first(0, record); status == RecordStatus::Success;
       status = table.file.next(record)) {
    int keyByte = static_cast<uint8_t>(record[offset]);
    // Only extra concepts are kept, so key byte 139 adds 11; the fixed concepts 1 to 10 are
    // ignored.
    if (keyByte > kExtraConceptKeyBase && keyByte <= kExtraConceptKeyBase + kLastExtraConcept)
      extraConcepts_.insert(keyByte - kExtraConceptKeyBase);
  }
  if (status != RecordStatus::EndOfFile) {
    extraConcepts_.clear();  // none are known: every extra code is refused
    problem = "cannot read " + table.shown + ": " + describeStatus(status);
    return false;
  }
  // Set only after a full read, so conceptsLoaded stays false after any failure.
  conceptsLoaded_ = true;
  return true;
}

bool ApartmentReferences::namesExtraConcepts(const TableLayout& layout, const FieldValues& values,
                                             const std::vector<bool>& given) {
  // given and values must have an entry for every field of the layout.
  for (size_t f = 0; f < layout.fields.size(); ++f)
    if (given[f] && isExtraCodeColumn(layout.fields[f].column) && numberOf(values[f]) != 0)
      return true;
  return false;
}

ApartmentReferences::CheckedFields ApartmentReferences::checkedFields(
    const TableLayout& layout, const std::vector<bool>& given) {
  CheckedFields fields;
  // The layout must have a property column, as the apartments layout does, because its index is
  // used unchecked.
  const int property = layout.columnIndex("property");
  if (given[property]) fields.property = property;
  for (size_t f = 0; f < layout.fields.size(); ++f)
    if (given[f] && isExtraCodeColumn(layout.fields[f].column))
      fields.codes.push_back(static_cast<int>(f));
  return fields;
}

template <typename NumberOf>
bool ApartmentReferences::checkNumbers(const CheckedFields& fields, NumberOf numberAt,
                                       int& failedField, std::string& problem) const {
  const int property = fields.property;
  // An empty or unreadable property counts as 0, which is refused unless the properties file holds
  // code 0.
  if (property >= 0 && !propertyCodes_.count(numberAt(property))) {
    const std::string code = std::to_string(numberAt(property));
    failedField = property;
    problem = "property " + code + " is not in the properties file " + propertiesShown_ +
              ", so the listing would never show this apartment; add property " + code +
              " to it first (kivdata import properties), or write the code of a property it holds";
    return false;
  }
  for (int f : fields.codes) {
    const long long code = numberAt(f);
    // 0 means no extra concept and is never looked up.
    if (code == 0) continue;
    failedField = f;
    const std::string written = std::to_string(code);
    if (code < 1 || code > kLastExtraConcept) {
      problem = written + " is not the number of an extra concept (1 to 99, or 0 for none); ";
      // A number from 129 to 227 is a key byte, so 139 gets the hint to write 11.
      if (code > kExtraConceptKeyBase && code <= kExtraConceptKeyBase + kLastExtraConcept)
        problem += "the concepts table of earlier versions numbered the extra concept " +
                   std::to_string(code - kExtraConceptKeyBase) + " " + written + ": write " +
                   std::to_string(code - kExtraConceptKeyBase);
      else
        problem += "write the number the concepts table gives after its E (11 for E11)";
      return false;
    }
    if (!extraConcepts_.count(static_cast<int>(code))) {
      problem = "the concepts file " + conceptsShown_ + " holds no extra concept " + written +
                " (E" + written + "), so the listing would count its amount in the rest; ";
      // At most 12 of the known extra numbers are listed.
      problem += extraConcepts_.empty()
                     ? "it holds no extra concept at all: import the concepts first"
                     : "it holds " + conceptList(extraConcepts_, 12) +
                           ": write one of those numbers, 0 for none, or add E" + written +
                           " to the concepts first";
      return false;
    }
  }
  return true;
}

bool ApartmentReferences::check(const TableLayout& layout, const FieldValues& values,
                                const std::vector<bool>& given, int& failedField,
                                std::string& problem) const {
  return checkNumbers(
      checkedFields(layout, given), [&](int field) { return numberOf(values[field]); }, failedField,
      problem);
}

bool ApartmentReferences::checkRecord(const TableLayout& layout, const std::string& record,
                                      int& failedField, std::string& problem) const {
  // The cache is keyed by the layout's address, so a different TableLayout object, even an equal
  // copy, rebuilds it. The members are mutable so this const method can fill them.
  if (recordLayout_ != &layout) {
    recordFields_ = checkedFields(layout, std::vector<bool>(layout.fields.size(), true));
    recordLayout_ = &layout;
  }
  return checkNumbers(
      recordFields_,
      [&](int field) {
        long long number = 0;
        // A field the record cannot hold, or whose packed bytes are invalid, counts as 0.
        return fieldNumber(layout.fields[field], record, number) ? number : 0;
      },
      failedField, problem);
}
