// The packed form of records stored on the server: every record comes back byte for byte,
// packing is used only when it saves, and a damaged stored value is refused, never read as
// some other record.
#include "recman/record_packing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string zeros(size_t count) {
  return std::string(count, '\0');
}

std::string unpacked(const std::string& stored, size_t length, bool& ok) {
  std::string record(length, 'X');
  ok = unpackRecord(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(),
                    reinterpret_cast<uint8_t*>(record.data()), length);
  return record;
}

TEST(RecordPacking, EveryRecordComesBackWhetherPackedOrNot) {
  std::string longText(300, 'a');
  struct Case {
    const char* name;
    std::string record;
    bool packs;
  } cases[] = {
      {"oneZero", zeros(1), false},
      {"allZeros", zeros(448), true},
      {"runLongerThanAGroup", zeros(600) + "z", true},
      {"noZeros", "CARRER MAJOR 12", false},
      {"textThenZeros", "PIS 200" + zeros(100), true},
      {"zerosThenText", zeros(100) + "PIS 200", true},
      {"loneZerosKeptInText", std::string("a\0b\0c", 5) + zeros(40) + std::string("d\0e", 3), true},
      {"textLongerThanAGroup", longText + zeros(300) + longText, true},
      {"zeroAtTheEnd", "abcdefgh" + zeros(1), false},
      {"shapeOfAnApartment",
       "\x80\x99\x82\x80" + zeros(40) + "PIS 200   " + zeros(60) + "C/ PROPI 200" +
           std::string(20, ' ') + zeros(150) + std::string("\x20\xCB\x00\x00\xB0\x04", 6) +
           zeros(152),
       true},
  };
  for (const Case& c : cases) {
    const auto* record = reinterpret_cast<const uint8_t*>(c.record.data());
    std::string packed;
    bool packs = packRecord(record, c.record.size(), packed);
    EXPECT_EQ(packs, c.packs) << c.name;
    std::string stored = packs ? packed : c.record;
    if (packs) {
      EXPECT_LT(packed.size(), c.record.size()) << c.name;
    }
    bool ok = false;
    EXPECT_EQ(unpacked(stored, c.record.size(), ok), c.record) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

TEST(RecordPacking, DamagedStoredValuesAreRefused) {
  const size_t length = 8;
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"oneByte", zeros(1)},
      {"longerThanTheRecord", std::string(9, 'a')},
      {"groupCut", std::string("\x02\x03", 2) + "ab"},
      {"groupsShortOfTheRecord", std::string("\x02\x02", 2) + "ab"},
      {"zerosBeyondTheRecord", std::string("\x09\x00", 2)},
      {"bytesBeyondTheRecord", std::string("\x04\x05", 2) + "abcde"},
      {"trailingHalfGroup", std::string("\x04\x02", 2) + "ab" + std::string("\x02", 1)},
  };
  for (const Case& c : cases) {
    bool ok = true;
    unpacked(c.stored, length, ok);
    EXPECT_FALSE(ok) << c.name;
  }
}

}  // namespace
