// The options of import and export that say how a CSV file is written: its text encoding, the
// unit of its amounts, and (for export) its separator.
#pragma once

#include <string>

#include "amount_text.h"
#include "command_line.h"
#include "csv.h"

struct CsvOptions {
  CsvEncoding encoding = CsvEncoding::Utf8;  // --encoding utf-8|windows-1252 (cp1252)
  AmountUnit amounts = AmountUnit::Unstated;  // --amounts hundredths|euros
  char separator = ',';                       // --separator ,|;|tab
};

// The options given; false, with what is wrong (a usage fault), for a value they do not take.
bool readCsvOptions(const ParsedArguments& arguments, CsvOptions& options, std::string& problem);
