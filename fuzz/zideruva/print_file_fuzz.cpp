// The print program's reading of a damaged print file: the lines are read (a long one cut),
// the device is chosen and the date fields of its name filled in, the pages are laid out no
// wider and longer than paper (whole in memory, and a page at a time from the file on disk,
// which must give the same pages, read backwards from the last with an index small enough to
// be thinned), written as text, read as the spreadsheets' table and written as CSV and (for a
// workbook device) as a workbook into the scratch directory, and shown in the viewer, which
// is driven through its keys.
#include <cstdint>
#include <ctime>
#include <string>

#include "csv_output.h"
#include "delivery.h"
#include "fuzz_support.h"
#include "listing_table.h"
#include "output_device.h"
#include "output_file.h"
#include "page_model.h"
#include "page_source.h"
#include "platform/memory_console.h"
#include "print_file_reader.h"
#include "text_output.h"
#include "ui/keyboard.h"
#include "viewer.h"

using namespace zideruva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<PrintFileLine> lines = readPrintFileLines(bytes);
  for (const PrintFileLine& line : lines) FUZZ_CHECK(line.text.size() <= MaxLineBytes);
  const PrintDocument document = layoutPages(lines);
  // A page holds what paper holds, whatever the lines: a long line is cut at the last column.
  for (const Page& page : document.pages) {
    FUZZ_CHECK(page.length > 0);
    FUZZ_CHECK(page.lines.size() <= static_cast<size_t>(page.length));
    FUZZ_CHECK(page.width() <= MaxPageColumn);
    for (const PlacedText& text : page.texts)
      FUZZ_CHECK(text.text.size() <= static_cast<size_t>(MaxPageColumn));
  }
  (void)textPages(document);

  const std::string printFile = fuzz::writeScratchFile("zideruva.tmp", data, size);
  PrintFilePages filePages(4);
  FUZZ_CHECK(filePages.open(printFile, size + 1));
  FUZZ_CHECK(filePages.device() == document.device);
  filePages.indexAll();
  FUZZ_CHECK(filePages.knownPages() == static_cast<int>(document.pages.size()));
  for (int index = filePages.knownPages() - 1; index >= 0; --index) {
    const Page& page = filePages.page(index);
    FUZZ_CHECK(page.length == document.pages[index].length);
    FUZZ_CHECK(page.lines == document.pages[index].lines);
  }
  const OutputChoice choice = chooseOutput(document.device);
  if (isFileOutput(choice.kind)) FUZZ_CHECK(!choice.target.empty());

  // The date fields: a name that expands holds no field any more but what "%%" left.
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 59;
  std::string expanded, badField;
  if (expandDateFields(choice.target, when, expanded, badField)) {
    if (choice.target.find('%') == std::string::npos) FUZZ_CHECK(expanded == choice.target);
  } else {
    FUZZ_CHECK(!badField.empty() && badField[0] == '%');
  }
  (void)hasDateFields(choice.target);
  (void)numberedName(choice.target, 2);

  // The table, in both kinds of number characters; every row as wide as the columns.
  for (const AmountCharacters characters : {AmountCharacters{',', '.'}, AmountCharacters{'.', ','}}) {
    ListingTable table;
    const bool found = readListingTable(document, characters, table);
    FUZZ_CHECK(table.columns.size() <= MaxListingColumns);
    for (const auto& row : table.rows) FUZZ_CHECK(row.size() == table.columns.size());
    if (found) {
      FUZZ_CHECK(!table.rows.empty());
      const std::string csv = csvListing(table, characters);
      FUZZ_CHECK(csv.rfind("\xEF\xBB\xBF", 0) == 0);
    }
  }
  // A workbook device writes its workbook, under a name of the scratch directory rather
  // than the one the input names; then it is gone again.
  if (choice.kind == OutputKind::Xlsx || choice.kind == OutputKind::Csv) {
    fuzz::resetSessionInScratch();
    const std::string path = fuzz::scratchDir() + "listing";
    std::string saved, failure;
    if (writeListingFile(filePages, {choice.kind, path, false}, when, {',', '.'},
                         fuzz::scratchDir(), saved, failure)) {
      FUZZ_CHECK(saved == path);
      ::unlink(path.c_str());
    } else {
      FUZZ_CHECK(!failure.empty());
    }
  }

  MemoryConsole screen(25, 80);
  ViewerState state;
  const int16_t keys[] = {KeyEnd, KeyDown, KeyRight, KeyRight, KeyPgUp, KeyUp,  KeyHome,
                          KeyPgDn, '/',    'A',      KeyEnter, '/',     KeyEnter, KeyLeft};
  drawViewer(screen, state, document);
  for (int16_t key : keys) {
    viewerKey(state, document, key, 25, 80);
    drawViewer(screen, state, document);
  }
  return 0;
}
