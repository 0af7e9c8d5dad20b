#include "platform/letter_case.h"

#include <array>

#include "platform/code_page.h"

namespace {

constexpr std::array<uint8_t, 256> upperCaseTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
  // Small letter, capital letter.
  constexpr uint8_t pairs[][2] = {
      {129, 154}, {130, 144}, {131, 182}, {132, 142}, {133, 183}, {134, 143}, {135, 128},
      {136, 210}, {137, 211}, {138, 212}, {139, 216}, {140, 215}, {141, 222}, {145, 146},
      {147, 226}, {148, 153}, {149, 227}, {150, 234}, {151, 235}, {160, 181}, {161, 214},
      {162, 224}, {163, 233}, {164, 165}, {198, 199}, {208, 209}, {228, 229}, {236, 237}};
  for (const auto& pair : pairs) table[pair[0]] = pair[1];
  return table;
}

constexpr std::array<uint8_t, 256> UpperCase = upperCaseTable();

// Latin-1 from U+00A0 to U+00FF without accents: one ASCII character each.
constexpr char Latin1Ascii[] =
    " !cL*Y|S\"ca<--R-"
    "o+23'uP.,1o>????"
    "AAAAAAACEEEEIIII"
    "DNOOOOOxOUUUUYPs"
    "aaaaaaaceeeeiiii"
    "dnooooo/ouuuuypy";
static_assert(sizeof Latin1Ascii == 96 + 1);

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Each byte's search form: the capital of its base letter for letters, itself otherwise.
std::array<uint8_t, 256> searchFoldTable() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = UpperCase[byte];
    const char base = latin1WithoutAccent(unicodeForByte(static_cast<uint8_t>(byte)));
    if (byte >= 0x80 && isAsciiLetter(base)) table[byte] = UpperCase[static_cast<uint8_t>(base)];
  }
  return table;
}

}  // namespace

uint8_t upperCaseByte(uint8_t byte) { return UpperCase[byte]; }

std::string upperCaseText(std::string text) {
  for (char& c : text) c = static_cast<char>(UpperCase[static_cast<uint8_t>(c)]);
  return text;
}

char latin1WithoutAccent(char32_t character) {
  if (character < 0xA0 || character > 0xFF) return 0;
  return Latin1Ascii[character - 0xA0];
}

std::string searchFoldedText(std::string text) {
  static const std::array<uint8_t, 256> fold = searchFoldTable();
  for (char& c : text) c = static_cast<char>(fold[static_cast<uint8_t>(c)]);
  return text;
}
