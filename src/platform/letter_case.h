// Capital letters of code page 850: the one table every layer upper-cases with (INI names,
// the module's texts, the print program's search).
#pragma once

#include <cstdint>
#include <string>

// The capital of a byte: ASCII letters and the accented small letters that have a capital in
// the code page (y with diaeresis, o with stroke, sharp s and thorn keep their small form);
// every other byte stays.
uint8_t upperCaseByte(uint8_t byte);

// The text with each byte upper-cased; the result has the length of the text.
std::string upperCaseText(std::string text);
