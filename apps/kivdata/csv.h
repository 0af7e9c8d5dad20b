// CSV files as spreadsheets save them: a header row, fields separated by ",", ";" or a tab
// (the one the header line uses), a field holding a separator, a quote or a line end enclosed
// in quotes with inner quotes doubled. Rows end with LF, CR LF or CR. The file's text is UTF-8,
// with or without a byte order mark, or Windows-1252 ("ANSI" in Excel and LibreOffice) when
// the administrator says so.
#pragma once

#include <string>
#include <vector>

struct CsvCell {
  std::string text;
  int line = 0;  // line of the file where the cell starts, from 1
};

struct CsvRow {
  int line = 0;  // line where the row starts
  std::vector<CsvCell> cells;
};

// Splits the whole text into rows; blank lines are skipped and a UTF-8 byte order mark at the
// start is dropped. The separator is the one of ",", ";" and tab that the header line (the
// first row) holds outside quotes; a header of one column is separated by ",". A first line
// "sep=;" (as Excel writes it) names the separator instead and is no row. A quoted field may
// hold the other two, and line ends. False, with a message naming the line, on a quote left
// open, text after a closing quote, a header line holding two kinds of separator, or a row
// whose fields are separated by another separator than the header's.
bool parseCsv(const std::string& text, std::vector<CsvRow>& rows, std::string& problem);
// The same, telling the separator taken.
bool parseCsv(const std::string& text, std::vector<CsvRow>& rows, char& separator,
              std::string& problem);

// One row ending with a line feed, each field quoted only when it needs to be.
std::string csvLine(const std::vector<std::string>& fields, char separator = ',');

// "," ";" or "tab" (or a tab character) as the separator character; false for anything else.
bool csvSeparatorNamed(const std::string& name, char& separator);

enum class CsvEncoding { Utf8, Windows1252 };

// "utf-8" (or "utf8"), "windows-1252" (or "cp1252"), in any case; false for anything else.
bool csvEncodingNamed(const std::string& name, CsvEncoding& encoding);

// The bytes of a CSV file, in place, as UTF-8 text without a byte order mark. UTF-8 bytes
// must be valid UTF-8; Windows-1252 bytes must each have a character. False, with the line
// and column of the first byte that does not fit and what to give instead: a file that is not
// UTF-8 is most likely a spreadsheet saved as Windows-1252; a file that is UTF-8 (a byte order
// mark, or characters of more than one byte that are valid UTF-8) given as Windows-1252 would
// turn every accented letter into two wrong ones; UTF-16 is refused with the way to save it.
bool decodeCsvText(std::string& text, CsvEncoding encoding, std::string& problem);

// UTF-8 text, in place, as the bytes of `encoding`. False, with the line and column, on a
// character Windows-1252 lacks.
bool encodeCsvText(std::string& text, CsvEncoding encoding, std::string& problem);
