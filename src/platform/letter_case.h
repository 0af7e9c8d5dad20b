// Capital letters of code page 850: the one table every layer upper-cases with (INI names,
// the module's texts, the print program's search); and letters without their accents, for
// terminals that show only ASCII and for a search that finds "PLA\x80A" from "placa".
#pragma once

#include <cstdint>
#include <string>

// The capital of a byte: ASCII letters and the accented small letters that have a capital in
// the code page (y with diaeresis, o with stroke, sharp s and thorn keep their small form);
// every other byte stays.
uint8_t upperCaseByte(uint8_t byte);

// The text with each byte upper-cased; the result has the length of the text.
std::string upperCaseText(std::string text);

// A Latin-1 character (U+00A0 to U+00FF) as the one ASCII character nearest to it: a letter
// without its accent ('A' for U+00C0, 'c' for U+00E7), a sign alike, '?' where none is; 0
// for any other character.
char latin1WithoutAccent(char32_t character);

// The text as a search compares it: each letter the capital of its base letter, without
// accent ("pla\x87" + "a" and "PLACA" alike); other bytes stay. The result has the length of
// the text, so a place found in it is the place in the text.
std::string searchFoldedText(std::string text);
