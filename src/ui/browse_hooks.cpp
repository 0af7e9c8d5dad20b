#include "ui/browse_hooks.h"

#include "locale/packed_digits.h"
#include "records/record_layouts.h"
#include "resources/form_definition.h"
#include "ui/form_engine.h"

namespace {

constexpr int16_t PropertyList = 1;

// The property's number as lists show it and a pick stores it: its last three digits, or
// all four above 999 (cut to three, 1500 would pick property 500).
std::string shownPropertyNumber() {
  const std::string digits = unpackDigits(propertyCode(propertyRecord));
  if (digits.size() > 3 && digits[0] == '0') return digits.substr(digits.size() - 3);
  return digits;
}

}  // namespace

int16_t browseKeyRange(int16_t /*listNumber*/, std::string& startKey, std::string& endKey) {
  startKey.clear();
  endKey.clear();
  return 0;
}

std::string browseRowText(int16_t listNumber) {
  if (listNumber != PropertyList) return "";
  // The address starts in the same column after three digits and after four.
  const std::string number = shownPropertyNumber();
  return number + (number.size() > 3 ? " " : "  ") + propertyAddress(propertyRecord);
}

void storeBrowsePick(int16_t listNumber, int16_t panel, int16_t field) {
  if (listNumber != PropertyList || formField(panel, field) == nullptr) return;
  checkFieldValue(panel, shownPropertyNumber(), field, 0);
}
