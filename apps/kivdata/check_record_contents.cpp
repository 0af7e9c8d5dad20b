// check: what the records say that the listing would show wrongly without a word: apartments
// that use a receipt concept the concepts file does not hold (their amounts fall into RESTA),
// and apartments of a property that gives each apartment its own address but that have none
// (listed with a blank address).
#include <set>
#include <string>
#include <vector>

#include "check_report.h"
#include "concept_use.h"
#include "config/session_settings.h"
#include "own_address.h"
#include "record_file.h"
#include "table_transfer.h"

namespace {

// Apartments named in a finding; the rest are counted.
constexpr size_t kNamedApartments = 10;

bool openModuleTable(const std::string& tableName, const std::string& fileName, OpenTable& table) {
  std::string problem;  // the file's own check has said why it cannot be read
  return openTable(recordFilePath(sessionSettings.rootDir + "DADES/" + fileName),
                   RecordOpenMode::ReadOnly, *findTableLayout(tableName), table, problem);
}

std::string apartmentName(const TableLayout& layout, const FieldValues& values) {
  return values[layout.columnIndex("property")] + "/" + values[layout.columnIndex("apartment")];
}

// The key bytes of the concepts the file holds; false when it cannot be read to its end.
bool heldConcepts(OpenTable& concepts, std::set<uint8_t>& held) {
  std::string record;
  int16_t status = concepts.file.first(0, record);
  for (; status == RecordStatus::Success; status = concepts.file.next(record))
    held.insert(static_cast<uint8_t>(concepts.keyOf(record)[0]));
  return status == RecordStatus::EndOfFile;
}

}  // namespace

void checkRecordContents(CheckReport& report) {
  OpenTable properties, apartments, concepts;
  if (!openModuleTable("properties", "FinquesV", properties) ||
      !openModuleTable("apartments", "DepartaV", apartments) ||
      !openModuleTable("concepts", "TVRebut", concepts))
    return;
  std::set<uint8_t> held;
  std::set<std::string> ownAddress;  // the key values of the properties with address_flag P
  if (!heldConcepts(concepts, held) || !ownAddressProperties(properties, ownAddress)) return;

  const TableLayout& layout = apartments.placed;
  std::vector<std::string> unknownConceptUsers, noAddress;
  std::set<uint8_t> unknown;
  std::string record, problem;
  FieldValues values;
  int16_t status = apartments.file.first(0, record);
  for (; status == RecordStatus::Success; status = apartments.file.next(record)) {
    if (!decodeRecord(layout, record, values, problem)) continue;
    bool usesUnknown = false;
    for (uint8_t keyByte : conceptsUsedBy(layout, record)) {
      if (held.count(keyByte)) continue;
      unknown.insert(keyByte);
      usesUnknown = true;
    }
    if (usesUnknown) unknownConceptUsers.push_back(apartmentName(layout, values));
    if (lacksOwnAddress(layout, record, ownAddress))
      noAddress.push_back(apartmentName(layout, values));
  }
  if (status != RecordStatus::EndOfFile) return;  // the file's own check says why

  const std::string& place = apartments.shown;
  if (unknownConceptUsers.empty()) {
    report.ok(place, "every receipt concept the apartments use is in " + concepts.shown);
  } else {
    std::string codes;
    for (uint8_t keyByte : unknown) codes += (codes.empty() ? "" : ", ") + conceptCodeText(keyByte);
    const bool one = unknownConceptUsers.size() == 1;
    report.warn(place, plural(unknownConceptUsers.size(), "apartment") + (one ? " uses" : " use") +
                           " receipt concepts " + concepts.shown + " does not hold (" + codes +
                           "): " + firstNames(unknownConceptUsers, kNamedApartments) +
                           "; the listing counts those amounts in RESTA: add the concepts "
                           "(kivdata import concepts) or correct the apartments");
  }
  if (noAddress.empty())
    report.ok(place, "every apartment of a property with address_flag P has its own address");
  else
    report.warn(place, plural(noAddress.size(), "apartment") + " of properties with " +
                           "address_flag P " + (noAddress.size() == 1 ? "has" : "have") +
                           " no own_address (" + firstNames(noAddress, kNamedApartments) +
                           "): the listing shows them with a blank address; fill own_address "
                           "(kivdata import apartments --replace)");
}
