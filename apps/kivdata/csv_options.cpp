#include "csv_options.h"

bool readCsvOptions(const ParsedArguments& arguments, CsvOptions& options, std::string& problem) {
  options = CsvOptions{};
  if (arguments.has("encoding") && !csvEncodingNamed(arguments.option("encoding"), options.encoding)) {
    problem = "--encoding must be utf-8 or windows-1252 (cp1252), not \"" +
              arguments.option("encoding") + "\"";
    return false;
  }
  if (arguments.has("amounts") && !amountUnitNamed(arguments.option("amounts"), options.amounts)) {
    problem = "--amounts must be hundredths or euros, not \"" + arguments.option("amounts") + "\"";
    return false;
  }
  if (arguments.has("separator") &&
      !csvSeparatorNamed(arguments.option("separator"), options.separator)) {
    problem = "--separator must be \",\", \";\" or tab, not \"" + arguments.option("separator") +
              "\"";
    return false;
  }
  return true;
}
