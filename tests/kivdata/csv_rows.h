// The cells of parsed CSV rows as plain texts, for comparing with a table of expected rows.
#pragma once

#include <string>
#include <vector>

#include "csv.h"

using Rows = std::vector<std::vector<std::string>>;

inline Rows texts(const std::vector<CsvRow>& rows) {
  Rows result;
  for (const CsvRow& row : rows) {
    result.emplace_back();
    for (const CsvCell& cell : row.cells) result.back().push_back(cell.text);
  }
  return result;
}
