// Apartments of a property whose apartments each carry their own address (address_flag P)
// but that have none: the listing shows them with a blank address.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "field_layouts.h"
#include "table_transfer.h"

// The key values (packed property codes) of the properties whose address_flag is P. False
// when the file cannot be read to its end.
bool ownAddressProperties(OpenTable& properties, std::set<std::string>& propertyKeys);

// Whether an apartment record belongs to one of those properties and has a blank own_address.
bool lacksOwnAddress(const TableLayout& apartments, const std::string& record,
                     const std::set<std::string>& propertyKeys);

// The same properties from the properties file beside an apartments file; none when it
// cannot be read (the import's own check of the properties says why).
std::set<std::string> ownAddressPropertiesBeside(const std::string& apartmentsPath);

// The import's warning for rows that leave such apartments without their own address:
// "pisos.csv lines 3, 7: 2 apartments of a property with address_flag P have no own_address
// ...".
std::string ownAddressWarning(const std::string& csvName, const std::vector<int>& lines);
