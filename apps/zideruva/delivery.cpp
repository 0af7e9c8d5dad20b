#include "delivery.h"

#include "config/session_settings.h"
#include "csv_output.h"
#include "failure_notice.h"
#include "locale/numeric_picture.h"
#include "locale/system_reason.h"
#include "output_file.h"
#include "pdf_output.h"
#include "platform/files.h"
#include "printer_output.h"
#include "report/listing_destination.h"
#include "resources/language_file.h"
#include "text_output.h"
#include "viewer.h"
#include "xlsx_output.h"

namespace zideruva {
namespace {

std::string cannotWrite(const std::string& path, const std::string& reason) {
  return translateText("No s'ha pogut escriure ") + shownPath(path) + ": " + reason;
}

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string printerOfJob(const std::string& job) {
  size_t dash = job.rfind('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == job.size() ||
      job.find_first_not_of("0123456789", dash + 1) != std::string::npos)
    return "";
  return job.substr(0, dash);
}

bool writeListingFile(PageSource& pages, const OutputChoice& choice,
                      const std::tm& when, const AmountCharacters& characters,
                      const std::string& workDir, std::string& savedPath, std::string& failure) {
  std::string path, badField, error;
  if (!expandDateFields(choice.target, when, path, badField)) {
    failure = cannotWrite(choice.target, translateText("camp de data desconegut ") +
                                             shownPath(badField));
    return false;
  }
  ListingTable table;
  const bool spreadsheet = choice.kind == OutputKind::Xlsx || choice.kind == OutputKind::Csv;
  // Nothing is written for a listing without lines: a sheet of nothing would pass for one.
  if (spreadsheet && !scanListingTable(pages, characters, table)) {
    failure = cannotWrite(
        path, translateText("el llistat no t\x82 cap l\xA1nia per al full de c\x85lcul"));
    return false;
  }
  OutputFile out;
  if (!out.open(path, hasDateFields(choice.target), error)) {
    failure = cannotWrite(path, error);
    return false;
  }
  bool made = true;
  switch (choice.kind) {
    case OutputKind::Text: writeTextTo(pages, out); break;
    case OutputKind::Pdf: made = writePdfTo(pages, out, error); break;
    case OutputKind::Xlsx: made = writeXlsxTo(table, pages, characters, out, workDir, error); break;
    case OutputKind::Csv: {
      out.write(csvHeader(table, characters));
      std::string row;
      forEachListingRow(pages, table, characters, [&](const std::vector<ListingCell>& cells) {
        row.clear();
        appendCsvRow(row, table, cells, characters);
        out.write(row);
        return true;
      });
      break;
    }
    default: made = false; break;
  }
  // A read of the print file that failed while the output was written cut the listing short.
  if (made && pages.readError() != 0) {
    made = false;
    error = systemReason(pages.readError());
  }
  if (!made || !out.commit(error)) {
    failure = cannotWrite(path, error);
    return false;  // the output removes what it had written
  }
  savedPath = out.savedPath();
  return true;
}

bool deliverListing(PageSource& pages, const OutputChoice& choice) {
  std::string error;
  // The viewer shows the notice of a damaged print file on its message line; the other
  // outputs say it before they write, so they read the whole file once to know it.
  if (choice.kind != OutputKind::Viewer) {
    pages.indexAll();
    if (!pages.notice().empty()) reportFailure(pages.notice());
  }
  if (isFileOutput(choice.kind)) {
    loadNumberSettings();
    std::string savedPath, failure;
    if (!writeListingFile(pages, choice, localNow(),
                          {numberSettings.decimalChar, numberSettings.thousandsChar},
                          sessionSettings.tempDir, savedPath, failure)) {
      reportFailure(failure);
      return false;
    }
    writeListingDestination({ListingDestination::Kind::File, savedPath, ""});
    return true;
  }
  if (choice.kind == OutputKind::Printer) {
    std::string job;
    if (!printWithLp(pages, choice.target, sessionSettings.tempDir, error, &job)) {
      reportFailure(translateText("No s'ha pogut imprimir: ") + error);
      return false;
    }
    const std::string printer = choice.target.empty() ? printerOfJob(job) : choice.target;
    writeListingDestination({ListingDestination::Kind::Printer, printer, job});
    return true;
  }
  return runViewer(pages, choice.unknownDevice);
}

}  // namespace zideruva
