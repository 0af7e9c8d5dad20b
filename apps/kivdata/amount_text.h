// Amounts in CSV files as offices write them. The record files hold each amount as a whole
// number of hundredths of the currency (the 32-bit fields of the apartments); a spreadsheet
// writes money: 850,00 or 850.5 or 1.105,00 or 1,105.00 or -12,5, sometimes with a euro sign.
//
// A whole number such as 850 could be either, and nothing guesses which, so that no amount is
// stored a hundred times too small or too large:
//   --amounts hundredths  every amount is a whole number of hundredths (850 is 8,50 EUR);
//                         an amount written as money is refused.
//   --amounts euros       every amount is money; a whole number is euros (850 is 850,00 EUR).
//   neither               the file must show it: where any amount is written as money (a
//                         decimal character, thousands separators or a euro sign) every amount
//                         is euros, and a whole number other than 0 in it is refused as
//                         ambiguous; a file whose amounts are all whole numbers, one of them
//                         not 0, is refused with the two command lines to choose from.
// The decimal character is the one the file's amounts show: "," or "."; the other one may
// separate thousands. One file uses one decimal character throughout. When no amount shows it
// (1.105 alone could be thousands or three decimals), it is "," in a file separated by ";"
// (spreadsheets separate by ";" where the comma is the decimal character) and "." in a file
// separated by ","; in a file separated by tabs such an amount is refused. Three decimals, two
// decimal characters and thousands separators out of place are refused, each with the amount
// written as it should be.
#pragma once

#include <string>
#include <vector>

#include "csv.h"
#include "field_layouts.h"
#include "import_faults.h"

enum class AmountUnit { Unstated, Hundredths, Euros };

// "hundredths" or "euros"; false for anything else.
bool amountUnitNamed(const std::string& name, AmountUnit& unit);

// The fields that hold amounts: the apartments' 32-bit fields (amount1 .. amount10, the extra
// and last amounts), whole hundredths in the record.
bool holdsAmount(const FieldLayout& field);

// Reads every amount cell of `rows` (the header row first; `fieldOfColumn` gives the layout
// field of each column; `separator` the file's field separator) by `unit` and the rule above,
// and writes each back as the whole number of hundredths to store; an empty cell stays empty.
// Looks at every cell before it changes one. Each cell that cannot be read is added to
// `faults` ("CSV line L, column C (name): " and what to write instead) and emptied. False,
// with `problem`, when the unit of the file's amounts is not told or contradicted: no cell is
// then changed; `importCommand` is the command line the problem offers with --amounts added.
bool readAmountCells(const TableLayout& layout, const std::vector<int>& fieldOfColumn,
                     std::vector<CsvRow>& rows, AmountUnit unit, char separator,
                     const std::string& csvName, const std::string& importCommand,
                     ImportFaults& faults, std::string& problem);

// Hundredths written in euros with two decimals after `decimal`, without thousands
// separators: 85000 is "850,00", -1250 is "-12,50", 0 is "0,00".
std::string amountInEuros(long long hundredths, char decimal);

// The amount fields of `values` (as decodeRecord gives them: whole hundredths) written in
// euros after `decimal`.
void writeAmountsInEuros(const TableLayout& layout, FieldValues& values, char decimal);
