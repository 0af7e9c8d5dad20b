#include "concept_use.h"

#include <algorithm>
#include <cstdlib>

#include "record_file.h"

namespace {

uint8_t extraConceptKeyByte(long long code) {
  return static_cast<uint8_t>(kExtraConceptKeyBase + std::llabs(code) % 100);
}

void addOnce(std::vector<uint8_t>& used, uint8_t keyByte) {
  if (std::find(used.begin(), used.end(), keyByte) == used.end()) used.push_back(keyByte);
}

// The number a field of the apartment holds; 0 for a field the record does not reach.
long long numberOf(const TableLayout& apartments, const std::string& column,
                   const std::string& record) {
  long long number = 0;
  const int field = apartments.columnIndex(column);
  if (field < 0 || !fieldNumber(apartments.fields[field], record, number)) return 0;
  return number;
}

}  // namespace

std::vector<uint8_t> conceptsUsedBy(const TableLayout& apartments, const std::string& record) {
  std::vector<uint8_t> used;
  for (int k = 1; k <= kFixedConceptCount; ++k)
    if (numberOf(apartments, "amount" + std::to_string(k), record) != 0)
      addOnce(used, static_cast<uint8_t>(k));
  for (const FieldLayout& field : apartments.fields) {
    const bool extraCode =
        field.column.size() > 5 && field.column.compare(field.column.size() - 5, 5, "_code") == 0;
    if (!extraCode) continue;
    const long long code = numberOf(apartments, field.column, record);
    if (code != 0) addOnce(used, extraConceptKeyByte(code));
  }
  return used;
}

bool apartmentsUsingConcepts(OpenTable& apartments, const std::vector<uint8_t>& concepts,
                             std::vector<std::vector<std::string>>& users, std::string& problem) {
  users.assign(concepts.size(), {});
  const TableLayout& placed = apartments.placed;
  std::string record;
  FieldValues values;
  int16_t status = apartments.file.first(0, record);
  for (; status == RecordStatus::Success; status = apartments.file.next(record)) {
    const std::vector<uint8_t> used = conceptsUsedBy(placed, record);
    for (size_t c = 0; c < concepts.size(); ++c) {
      if (std::find(used.begin(), used.end(), concepts[c]) == used.end()) continue;
      if (!decodeRecord(placed, record, values, problem)) {
        problem = apartments.shown + ": " + problem;
        return false;
      }
      users[c].push_back(values[placed.columnIndex("property")] + "/" +
                         values[placed.columnIndex("apartment")]);
    }
  }
  if (status != RecordStatus::EndOfFile) {
    problem = "cannot read " + apartments.shown + ": " + describeStatus(status);
    return false;
  }
  return true;
}

std::string firstNames(const std::vector<std::string>& names, size_t most) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < most; ++i) text += (i ? ", " : "") + names[i];
  return names.size() > most ? text + " ..." : text;
}
