// The listing sent to the device the print file names, and the operator or the module told
// how it went: a failure on the terminal (failure_notice.h), where a file or a printer
// listing went in the session's zideruva.res for the module (report/listing_destination.h).
#pragma once

#include <ctime>
#include <string>

#include "listing_table.h"
#include "output_device.h"
#include "page_source.h"

namespace zideruva {

// True when the listing reached its device (or the viewer was left).
bool deliverListing(PageSource& pages, const OutputChoice& choice);

// Writes a file output (isFileOutput(choice.kind)): the date fields of its name filled in
// from `when`, a dated name numbered rather than replacing a file, the spreadsheets' amounts
// read with `characters`, scratch files in workDir. The name the file was put under in
// `savedPath`; false with the message for the operator (code page 850) in `failure`.
bool writeListingFile(PageSource& pages, const OutputChoice& choice,
                      const std::tm& when, const AmountCharacters& characters,
                      const std::string& workDir, std::string& savedPath, std::string& failure);

// The printer a job of lp belongs to: "oficina" for "oficina-42"; empty when the job is not
// so named.
std::string printerOfJob(const std::string& job);

}  // namespace zideruva
