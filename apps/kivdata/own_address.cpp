#include "own_address.h"

#include "check_report.h"
#include "import_checks.h"
#include "record_file.h"

bool ownAddressProperties(OpenTable& properties, std::set<std::string>& propertyKeys) {
  const FieldLayout& flag = properties.placed.fields[properties.placed.columnIndex("address_flag")];
  std::string record;
  int16_t status = properties.file.first(0, record);
  for (; status == RecordStatus::Success; status = properties.file.next(record))
    if (record.size() > size_t(flag.offset) && record[size_t(flag.offset)] == 'P')
      propertyKeys.insert(properties.keyOf(record));
  return status == RecordStatus::EndOfFile;
}

bool lacksOwnAddress(const TableLayout& apartments, const std::string& record,
                     const std::set<std::string>& propertyKeys) {
  const FieldLayout& property = apartments.fields[apartments.columnIndex("property")];
  const FieldLayout& address = apartments.fields[apartments.columnIndex("own_address")];
  if (record.size() < size_t(address.offset + address.width)) return false;
  if (!propertyKeys.count(record.substr(size_t(property.offset), size_t(property.width))))
    return false;
  return record.find_first_not_of(std::string(" \0", 2), size_t(address.offset)) >=
         size_t(address.offset + address.width);
}

std::set<std::string> ownAddressPropertiesBeside(const std::string& apartmentsPath) {
  OpenTable properties;
  std::set<std::string> propertyKeys;
  std::string problem;
  if (openTable(recordFileBeside(apartmentsPath, "FinquesV"), RecordOpenMode::ReadOnly,
                *findTableLayout("properties"), properties, problem))
    ownAddressProperties(properties, propertyKeys);
  return propertyKeys;
}

std::string ownAddressWarning(const std::string& csvName, const std::vector<int>& lines) {
  constexpr size_t kNamedLines = 10;
  std::string named;
  for (size_t i = 0; i < lines.size() && i < kNamedLines; ++i)
    named += (i ? ", " : "") + std::to_string(lines[i]);
  if (lines.size() > kNamedLines) named += " ...";
  const bool one = lines.size() == 1;
  return csvName + (one ? " line " : " lines ") + named + ": " + plural(lines.size(), "apartment") +
         " of a property with address_flag P " + (one ? "has" : "have") +
         " no own_address: the listing shows " + (one ? "it" : "them") +
         " with a blank address; give own_address (kivdata import apartments --replace)";
}
