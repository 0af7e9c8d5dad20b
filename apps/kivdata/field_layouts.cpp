/*
 * Describes the three record files by byte offset and converts between their records and CSV text.
 * buildLayouts fills the tables once, behind tableLayouts and findTableLayout. encodeRecord and
 * encodeFields walk a layout's fields and hand each value to encodeField, which picks the writer
 * for the field's encoding; decodeRecord and fieldNumber read the same bytes back. Text goes
 * through code page 850 and numbers through packed digits or little-endian integers. Concept codes
 * go through conceptKeyByte and conceptCodeText, which map the CSV form to one key byte and back.
 */
#include "field_layouts.h"

#include <algorithm>
#include <cstdint>

#include "code_page_text.h"
#include "command_line.h"
#include "spreadsheet_text.h"

namespace {

std::vector<TableLayout> buildLayouts() {
  using E = FieldEncoding;
  TableLayout properties{"properties", "FinquesV", {
      {"code", 0, 2, E::PackedDigits, true},
      {"address", 8, 30, E::Text},
      {"address_flag", 141, 1, E::Text},
  }};
  TableLayout apartments{"apartments", "DepartaV", {
      {"property", 0, 2, E::PackedDigits, true},
      {"apartment", 2, 2, E::PackedDigits, true},
      {"designation", 38, 10, E::Text},
      {"own_address", 98, 30, E::Text},
      {"tenant", 189, 4, E::PackedDigits},
  }};
  // amount k starts at 277 + 4 * (k - 1), so amount1 is at 277 and amount10 at 313, ending at 316,
  // where the extra entries begin.
  for (int k = 1; k <= 10; ++k)
    apartments.fields.push_back({"amount" + std::to_string(k), 277 + 4 * (k - 1), 4, E::Integer32});
  // Each extra entry is a 2-byte code followed by its 4-byte amount, 6 bytes apart: extra1 at
  // 317/319, extra2 at 323/325 and extra3 at 329/331, ending just before last_code at 335.
  for (int m = 0; m < 3; ++m) {
    std::string entry = "extra" + std::to_string(m + 1);
    apartments.fields.push_back({entry + "_code", 317 + 6 * m, 2, E::Integer16});
    apartments.fields.push_back({entry + "_amount", 319 + 6 * m, 4, E::Integer32});
  }
  // The last entry keeps 2 unused bytes between its code and its amount.
  apartments.fields.push_back({"last_code", 335, 2, E::Integer16});
  // last_amount ends at byte 342, so minimumRecordLength of the apartments is 343.
  apartments.fields.push_back({"last_amount", 339, 4, E::Integer32});
  TableLayout concepts{"concepts", "TVRebut", {
      {"code", 0, 1, E::ConceptCode, true},
      {"name", 1, 20, E::Text},
      {"kind", 24, 2, E::Integer16},
  }};
  return {properties, apartments, concepts};
}

// Computes 10 to the exponent by repeated multiplication, and 0 or a negative exponent gives 1;
// numberRange uses it for packed widths, where 2 bytes give 10^4.
long long powerOfTen(int exponent) {
  long long value = 1;
  while (exponent-- > 0) value *= 10;
  return value;
}

// Writes the low `width` bytes of the value, least significant first; a negative value goes in as
// its two's complement, so -2 in 2 bytes is stored as FE then FF.
void putLittleEndian(std::string& record, int offset, int width, long long value) {
  for (int i = 0; i < width; ++i)
    record[offset + i] = static_cast<char>((static_cast<unsigned long long>(value) >> (8 * i)) & 0xFF);
}

// Assembles the bytes from the highest address down, so the byte at `offset` ends up least
// significant.
long long getLittleEndian(const std::string& record, int offset, int width) {
  unsigned long long value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(record[offset + i]);
  // Sign extension from the field's width.
  unsigned long long sign = 1ULL << (8 * width - 1);
  // The XOR and subtract turn the top bit into the sign: for width 2, FE FF read as 0xFFFE gives
  // 0x7FFE - 0x8000 = -2, while 05 00 gives 5.
  return static_cast<long long>((value ^ sign) - sign);
}

// Range of the numbers a field holds.
void numberRange(const FieldLayout& field, long long& low, long long& high) {
  switch (field.encoding) {
    // n packed bytes hold 2n decimal digits, so 2 bytes reach 9999 and 4 bytes 99999999; packed
    // fields carry no sign.
    case FieldEncoding::PackedDigits: low = 0; high = powerOfTen(2 * field.width) - 1; break;
    case FieldEncoding::Integer16: low = INT16_MIN; high = INT16_MAX; break;
    case FieldEncoding::Integer32: low = INT32_MIN; high = INT32_MAX; break;
    // encodeField handles Text and ConceptCode before asking for a range, so they never reach this
    // case from there.
    default: low = 0; high = 255; break;
  }
}

// An optional sign and at least one digit, nothing else.
bool isWholeNumber(const std::string& text) {
  // Callers pass a non-empty value. `digits` is where the digits must start, so a lone sign leaves
  // nothing after it: "-" fails, "+12" passes.
  size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (digits == text.size()) return false;
  return text.find_first_not_of("0123456789", digits) == std::string::npos;
}

bool encodeField(const FieldLayout& field, const std::string& value, std::string& record,
                 std::string& problem) {
  // Only key fields refuse an empty value; any other empty value is written below as blanks or as
  // 0.
  if (field.key && value.empty()) {
    problem = "empty (it is part of the key)";
    return false;
  }
  if (field.encoding == FieldEncoding::Text) {
    std::string bytes;
    // Conversion runs first, so a conversion problem is reported before a line break or a control
    // character in the same text.
    if (!utf8ToCodePage850(value, bytes, problem)) return false;
    // A quoted CSV field may run over several lines; a text field of a record holds one, and
    // a line end in it would break the listing's line.
    if (value.find_first_of("\r\n") != std::string::npos) {
      problem = "the text runs over more than one line (a quoted field with a line break, or "
                "a quote left open); write it on one line";
      return false;
    }
    if (!checkNoControlCharacters(value, problem)) return false;
    // The "'" that keeps a spreadsheet from taking the text for a formula is not part of it
    // (the places above count it, as the cell shows it).
    if (zideruva::textOfSpreadsheetCell(value).size() < value.size()) bytes.erase(0, 1);
    if (static_cast<int>(bytes.size()) > field.width) {
      problem = "text too long (" + std::to_string(bytes.size()) + " characters, at most " +
                std::to_string(field.width) + ")";
      return false;
    }
    // Shorter text is padded with blanks to the full width, so an empty value fills the field with
    // blanks and leaves no earlier bytes behind.
    bytes.resize(field.width, ' ');
    record.replace(field.offset, field.width, bytes);
    return true;
  }
  if (field.encoding == FieldEncoding::ConceptCode) {
    uint8_t keyByte = 0;
    // One key byte: "3" gives 3 and "E11" gives 139.
    if (!conceptKeyByte(value, keyByte, problem)) return false;
    record[field.offset] = static_cast<char>(keyByte);
    return true;
  }
  // number stays 0 when the value is empty, since both checks below are skipped; an empty packed
  // field becomes bytes of 0x80 and an empty integer field zero bytes.
  long long low, high, number = 0;
  numberRange(field, low, high);
  if (!value.empty() && !isWholeNumber(value)) {
    problem = "\"" + value + "\" is not a whole number";
    return false;
  }
  // parseInteger holds the value to the field's range, for example 0 to 9999 for 2 packed bytes,
  // so 10000 as a property code is refused here.
  if (!value.empty() && !parseInteger(value, low, high, number)) {
    problem = "number " + value + " out of range (" + std::to_string(low) + " to " +
              std::to_string(high) + ")";
    return false;
  }
  if (field.encoding == FieldEncoding::PackedDigits)
    record.replace(field.offset, field.width, packDecimal(number, field.width));
  else
    putLittleEndian(record, field.offset, field.width, number);
  return true;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the pointers findTableLayout
// returns stay valid.
const std::vector<TableLayout>& tableLayouts() {
  static const std::vector<TableLayout> layouts = buildLayouts();
  return layouts;
}

const TableLayout* findTableLayout(const std::string& name) {
  for (const TableLayout& layout : tableLayouts())
    if (layout.name == name) return &layout;
  return nullptr;
}

int TableLayout::columnIndex(const std::string& column) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].column == column) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> TableLayout::columns() const {
  std::vector<std::string> names;
  for (const FieldLayout& field : fields) names.push_back(field.column);
  return names;
}

// Sums the widths of the key fields: 2 for properties, 4 for apartments (property plus apartment),
// 1 for concepts.
int TableLayout::keyLength() const {
  int length = 0;
  for (const FieldLayout& field : fields)
    if (field.key) length += field.width;
  return length;
}

// Takes the furthest end of any field, not the sum of widths, because fields leave gaps: 142 for
// properties, 343 for apartments.
int TableLayout::minimumRecordLength() const {
  int length = 0;
  for (const FieldLayout& field : fields) length = std::max(length, field.offset + field.width);
  return length;
}

// Returns a copy, so the shared layout from tableLayouts is left as it is; only ConceptCode fields
// move, and every other offset stays.
TableLayout TableLayout::placedFor(int keyOffset) const {
  TableLayout placed = *this;
  for (FieldLayout& field : placed.fields)
    if (field.encoding == FieldEncoding::ConceptCode) field.offset = keyOffset;
  return placed;
}

// Fills from the last byte backwards, two decimal digits per byte: 1234 in 2 bytes gives 0x8C (12)
// then 0xA2 (34). Higher digits that do not fit the width are dropped, and 0 gives bytes of 0x80.
std::string packDecimal(long long number, int width) {
  std::string bytes(width, '\0');
  for (int i = width - 1; i >= 0; --i) {
    bytes[i] = static_cast<char>(0x80 + number % 100);
    number /= 100;
  }
  return bytes;
}

// Reads the most significant byte first, the inverse of packDecimal. A byte below 0x80 or above
// 0x80 + 99 stops it with false, and number keeps what was built so far. Empty input gives 0 and
// true.
bool unpackDecimal(const std::string& bytes, long long& number) {
  number = 0;
  for (char c : bytes) {
    int value = static_cast<uint8_t>(c) - 0x80;
    if (value < 0 || value > 99) return false;
    number = number * 100 + value;
  }
  return true;
}

bool encodeRecord(const TableLayout& layout, const FieldValues& values, int recordLength,
                  std::string& record, int& failedField, std::string& problem) {
  // Starting from zero bytes means bytes outside every field, such as the 2-byte gap before
  // last_amount, end up zero.
  record.assign(recordLength, '\0');
  // Every field is marked given, so every field is written, key fields must be non-empty, and
  // missing trailing values count as empty.
  return encodeFields(layout, values, std::vector<bool>(layout.fields.size(), true), record,
                      failedField, problem);
}

bool encodeFields(const TableLayout& layout, const FieldValues& values,
                  const std::vector<bool>& given, std::string& record, int& failedField,
                  std::string& problem) {
  // Fields are written in layout order and the loop stops at the first failure, so fields before
  // the failing one are already written into the record.
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    // A field past the end of `given` counts as not given; a field past the end of `values` gets
    // an empty value.
    if (i >= given.size() || !given[i]) continue;
    const std::string& value = i < values.size() ? values[i] : std::string();
    if (!encodeField(layout.fields[i], value, record, problem)) {
      failedField = static_cast<int>(i);
      return false;
    }
  }
  return true;
}

bool conceptKeyByte(const std::string& code, uint8_t& keyByte, std::string& problem) {
  // Either case of E marks an extra concept; what follows must be 1 to 4 decimal digits.
  const bool extra = !code.empty() && (code[0] == 'E' || code[0] == 'e');
  const std::string digits = extra ? code.substr(1) : code;
  long long number = -1;
  bool whole = !digits.empty() && digits.size() <= 4 &&
               digits.find_first_not_of("0123456789") == std::string::npos &&
               parseInteger(digits, 0, 9999, number);
  // Three forms are accepted. E1 to E99 give 0x80 + n (E11 gives 139), 1 to 10 give that byte, and
  // a plain 129 to 227 is taken as the key byte itself.
  if (whole && extra && number >= 1 && number <= kLastExtraConcept) {
    keyByte = static_cast<uint8_t>(kExtraConceptKeyBase + number);
    return true;
  }
  if (whole && !extra && number >= 1 && number <= kFixedConceptCount) {
    keyByte = static_cast<uint8_t>(number);
    return true;
  }
  if (whole && !extra && number > kExtraConceptKeyBase &&
      number <= kExtraConceptKeyBase + kLastExtraConcept) {
    keyByte = static_cast<uint8_t>(number);
    return true;
  }
  problem = "\"" + code + "\" is neither a fixed concept (1 to 10) nor an extra one (E1 to E99); ";
  // A plain number from 11 to 99 gets the E form as its hint, so "15" is told to write E15. Zero,
  // E0, letters and other numbers get the general hint.
  if (whole && !extra && number > kFixedConceptCount && number <= kLastExtraConcept)
    problem += "write E" + std::to_string(number) + " for the extra concept " +
               std::to_string(number);
  else
    problem += "write 1 to 10 for a fixed concept, or E and the number of an extra one (E11)";
  return false;
}

bool isConceptKeyByte(uint8_t keyByte) {
  return (keyByte >= 1 && keyByte <= kFixedConceptCount) ||
         (keyByte > kExtraConceptKeyBase && keyByte <= kExtraConceptKeyBase + kLastExtraConcept);
}

// Inverts conceptKeyByte for the bytes it produces: 139 gives "E11" and 3 gives "3". Bytes such as
// 0 or 50 come out as plain numbers that conceptKeyByte later refuses.
std::string conceptCodeText(uint8_t keyByte) {
  if (keyByte > kExtraConceptKeyBase && keyByte <= kExtraConceptKeyBase + kLastExtraConcept)
    return "E" + std::to_string(keyByte - kExtraConceptKeyBase);
  return std::to_string(keyByte);
}

bool fieldNumber(const FieldLayout& field, const std::string& record, long long& number) {
  // A field that runs past the end of the record gives false rather than being read.
  if (field.offset + field.width > static_cast<int>(record.size())) return false;
  switch (field.encoding) {
    case FieldEncoding::PackedDigits:
      return unpackDecimal(record.substr(field.offset, field.width), number);
    case FieldEncoding::Integer16:
    case FieldEncoding::Integer32:
      number = getLittleEndian(record, field.offset, field.width);
      return true;
    default:
      return false;
  }
}

bool decodeRecord(const TableLayout& layout, const std::string& record, FieldValues& values,
                  std::string& problem) {
  // values is cleared first; on failure it keeps the fields decoded before the failing one.
  values.clear();
  for (const FieldLayout& field : layout.fields) {
    if (field.offset + field.width > static_cast<int>(record.size())) {
      problem = "record of " + std::to_string(record.size()) + " bytes has no field " + field.column;
      return false;
    }
    std::string bytes = record.substr(field.offset, field.width);
    switch (field.encoding) {
      case FieldEncoding::Text: {
        // The two-character string holds both a blank and a NUL byte; written as a plain literal,
        // the NUL would end it. Both are trimmed from the end, so a field of only blanks or NULs
        // decodes as empty.
        size_t end = bytes.find_last_not_of(std::string(" \0", 2));
        values.push_back(zideruva::spreadsheetTextCell(
            codePage850ToUtf8(bytes.substr(0, end == std::string::npos ? 0 : end + 1))));
        break;
      }
      case FieldEncoding::PackedDigits: {
        long long number;
        if (!unpackDecimal(bytes, number)) {
          problem = "field " + field.column + " does not hold packed digits";
          return false;
        }
        values.push_back(std::to_string(number));
        break;
      }
      case FieldEncoding::ConceptCode:
        // Reads the byte at the field's offset, which is the key position when the caller passes a
        // layout from placedFor.
        values.push_back(conceptCodeText(static_cast<uint8_t>(bytes[0])));
        break;
      default:
        // Integer16 and Integer32 land here and are sign-extended from their width.
        values.push_back(std::to_string(getLittleEndian(record, field.offset, field.width)));
        break;
    }
  }
  return true;
}
