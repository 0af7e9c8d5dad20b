// The CSV tables of import, export and delete on their record files: one record file opened
// as a table, the header of a CSV file mapped onto the table's columns, and the places of
// cells that messages name.
#pragma once

#include <string>
#include <vector>

#include "csv.h"
#include "field_layouts.h"
#include "recman/file_layout.h"
#include "record_file.h"

// The layout of the table named on the command line; null (after a usage message) when
// there is no such table.
const TableLayout* namedLayout(const std::string& command, const std::string& name);

// A record file opened as one of the three tables.
struct OpenTable {
  RecordFile file;
  TableLayout placed;  // the layout with the concept code placed at the file's key 0
  int recordLength = 0;
  KeyDefinition key;  // the file's key 0
  std::string shown;  // the file as messages name it (shownRecordFile)

  // The value of key 0 in a record: the bytes of its segments one after the other.
  std::string keyOf(const std::string& record) const;
};

// Opens the record file and fits the layout to it: key 0 must be as long as the table's key,
// the concept code goes where the file's key 0 lies, and the records must be long enough for
// every field.
bool openTable(const std::string& path, int8_t mode, const TableLayout& layout, OpenTable& table,
               std::string& problem);

// The whole file, or standard input for "-".
bool readWhole(const std::string& name, std::string& text);

// For each CSV column, the index of its field in the layout. Unknown and repeated columns
// are refused, and so is a header without the key columns.
bool mapHeader(const TableLayout& layout, const CsvRow& header, const std::string& csvName,
               std::vector<int>& fieldOfColumn, std::string& problem);

// "line 4, column 2 (address)" for the cell of `field` in `row`; "line 4 (address)" when the
// CSV has no such column.
std::string cellPlace(const TableLayout& layout, const CsvRow& row,
                      const std::vector<int>& fieldOfColumn, int field);
