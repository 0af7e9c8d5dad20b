// The fields of the three record files of an installation, by byte offset, as CSV columns:
// what `import`, `export` and `demo` write and read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FieldEncoding {
  Text,          // fixed-width code page 850, blank-padded; CSV text is UTF-8
  PackedDigits,  // two decimal digits a byte, each byte 0x80 + 10 * d1 + d2
  Integer16,     // little-endian signed
  Integer32,     // little-endian signed
  ConceptCode,   // one byte at the position of the file's key 0, a receipt concept's key
                 // (see conceptKeyByte); CSV text "1" to "10" or "E1" to "E99"
};

struct FieldLayout {
  std::string column;
  int offset = 0;  // for ConceptCode: taken from the file's key 0 (see placedFor)
  int width = 0;
  FieldEncoding encoding = FieldEncoding::Text;
  bool key = false;  // part of key 0: the column must be present and not empty
};

struct TableLayout {
  std::string name;      // "properties", "apartments", "concepts"
  std::string fileName;  // base name of the record file under DADES
  std::vector<FieldLayout> fields;

  int columnIndex(const std::string& column) const;  // -1 when there is no such column
  std::vector<std::string> columns() const;
  // Bytes a record must have to hold every field.
  int minimumRecordLength() const;
  // Bytes of the fields that make up the table's key (its file's key 0).
  int keyLength() const;
  // The layout with the ConceptCode field placed at `keyOffset` (the file's key 0).
  TableLayout placedFor(int keyOffset) const;
};

// The three tables; null for any other name.
const TableLayout* findTableLayout(const std::string& name);
const std::vector<TableLayout>& tableLayouts();

// Field values in the layout's column order, as UTF-8 CSV text. The text of a Text field that
// a spreadsheet would take for a formula ("=", "+", "-", "@" ...) is written with a leading
// "'" (zideruva's spreadsheet_text.h), which encoding takes off again.
using FieldValues = std::vector<std::string>;

// Builds a record of `recordLength` bytes from the values: zero bytes, except the fields
// (empty text is blanks, an empty number is 0, so an empty tenant is the packed zero).
// False on the first value that does not fit, with its index in `failedField` and the
// reason in `problem`; text holding a control character does not fit, so that no stored
// text can act on the terminal or printer that shows it.
bool encodeRecord(const TableLayout& layout, const FieldValues& values, int recordLength,
                  std::string& record, int& failedField, std::string& problem);
// Writes the fields whose `given` entry is true over an existing record, leaving every other
// byte as it is; false as encodeRecord.
bool encodeFields(const TableLayout& layout, const FieldValues& values,
                  const std::vector<bool>& given, std::string& record, int& failedField,
                  std::string& problem);

// Receipt concepts are numbered as a receipt shows them: the fixed concepts 1 to 10, whose
// amounts are amount1 .. amount10 of an apartment, and the extra concepts 1 to 99, which an
// apartment's extraN_code and last_code name by that number. In the concepts table an extra
// concept is written with an E: E11 is the extra concept 11. The concepts file keys a fixed
// concept k by the byte k and an extra concept n by the byte 0x80 + n, the byte the listing
// looks up for an extra code n.
constexpr int kFixedConceptCount = 10;
constexpr int kLastExtraConcept = 99;
constexpr int kExtraConceptKeyBase = 0x80;

// The key byte of a concept code written in the concepts table: "1" to "10", "E1" to "E99"
// (or "e1"), or the key byte 129 to 227 itself, as earlier exports wrote extra concepts.
// False, with what to write instead, for anything else.
bool conceptKeyByte(const std::string& code, uint8_t& keyByte, std::string& problem);
// True for a byte that keys a fixed or an extra concept.
bool isConceptKeyByte(uint8_t keyByte);
// The code as the concepts table writes it ("3", "E11"); a byte that keys no concept is
// written as its number, which conceptKeyByte refuses.
std::string conceptCodeText(uint8_t keyByte);

// The fields of a record as CSV text: text without its trailing blanks (a "'" before one a
// spreadsheet would take for a formula), numbers in decimal.
// False when a packed field holds bytes that are not packed digits.
bool decodeRecord(const TableLayout& layout, const std::string& record, FieldValues& values,
                  std::string& problem);

// The number a PackedDigits, Integer16 or Integer32 field of the record holds, as decodeRecord
// writes it; false for a field of another encoding, one beyond the record, or packed bytes
// that are not packed digits.
bool fieldNumber(const FieldLayout& field, const std::string& record, long long& number);

// Packed digits of `number` in `width` bytes; the number must fit.
std::string packDecimal(long long number, int width);
// The number held by packed bytes; false when a byte is not 0x80 + two digits.
bool unpackDecimal(const std::string& bytes, long long& number);
