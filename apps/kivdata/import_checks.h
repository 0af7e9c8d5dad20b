// What import refuses beyond values that do not fit their fields: values the module would
// read as something else, and apartments that name a property or an extra concept the
// installation does not hold, which the listing would leave out or count in the wrong sum.
// Each problem says what to write instead; the caller adds the file, line and column.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "field_layouts.h"

// The record file `baseName` beside `path`, in the same directory ("DADES/DepartaV.dat" and
// "FinquesV" give "DADES/FinquesV.dat"). The record manager finds it without regard to
// case, and on an installation kept on a server it is the table of that name there.
std::string recordFileBeside(const std::string& path, const std::string& baseName);

// A value that fits its field but that the module would misread: an address_flag other than
// "P" or blank. False with the problem.
bool checkValue(const TableLayout& layout, int field, const std::string& value,
                std::string& problem);
// A cell as an office's spreadsheet writes it made what the record holds: a number or a code
// without the blanks around it (" 5 "), the address_flag "p" as "P" (and without blanks).
void tidyValue(const TableLayout& layout, int field, std::string& value);
// The text without the spaces and tabs around it.
std::string trimmedCell(const std::string& text);
// Whether checkValue refuses any value of the field, so that a caller checking many rows asks
// only for those fields.
bool hasValueCheck(const TableLayout& layout, int field);

// The properties and the extra concepts of the installation, as an apartments import into
// `apartmentsPath` checks its rows against them: the files FinquesV and TVRebut beside it.
class ApartmentReferences {
 public:
  // Reads the property codes; false when the properties file cannot be read.
  bool loadProperties(const std::string& apartmentsPath, std::string& problem);
  // Reads the extra concepts; false when the concepts file cannot be read.
  bool loadConcepts(const std::string& apartmentsPath, std::string& problem);
  bool conceptsLoaded() const { return conceptsLoaded_; }

  // Whether any of the `given` fields of the row names an extra concept (a code other than
  // 0), so that the concepts must be loaded to check it.
  static bool namesExtraConcepts(const TableLayout& layout, const FieldValues& values,
                                 const std::vector<bool>& given);

  // Checks the `given` fields of an apartment row (its values as decodeRecord gives them):
  // its property is in the properties file, and each extra and last code other than 0 is
  // an extra concept the concepts file holds. False with the field and the problem.
  bool check(const TableLayout& layout, const FieldValues& values, const std::vector<bool>& given,
             int& failedField, std::string& problem) const;
  // The same check of every field of a record encodeRecord made from valid values, read from
  // its bytes instead of decoded values.
  bool checkRecord(const TableLayout& layout, const std::string& record, int& failedField,
                   std::string& problem) const;

 private:
  // The property field and the extra and last code fields of the layout that `given` names.
  struct CheckedFields {
    int property = -1;  // -1 when not given
    std::vector<int> codes;
  };
  static CheckedFields checkedFields(const TableLayout& layout, const std::vector<bool>& given);
  // check over the number each field holds (0 for an empty one).
  template <typename NumberOf>
  bool checkNumbers(const CheckedFields& fields, NumberOf numberAt, int& failedField,
                    std::string& problem) const;

  // checkRecord's fields, found once for the layout it was last given.
  mutable const TableLayout* recordLayout_ = nullptr;
  mutable CheckedFields recordFields_;

  std::string propertiesShown_, conceptsShown_;
  std::set<long long> propertyCodes_;
  std::set<int> extraConcepts_;
  bool conceptsLoaded_ = false;
};
