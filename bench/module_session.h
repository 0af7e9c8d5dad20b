// The module's session on an installation without a screen, for the trials that list as the
// module does: its settings read, its record files open and the range covering every
// property, as the form leaves it before a listing.
#pragma once

#include <cstdlib>
#include <string>

#include "config/session_settings.h"
#include "locale/date_text.h"
#include "locale/numeric_picture.h"
#include "locale/packed_digits.h"
#include "records/module_record_files.h"
#include "records/record_file_table.h"
#include "records/record_layouts.h"
#include "report/print_file.h"
#include "report/vacancy_report.h"
#include "ui/form_range.h"

// Opens the session whose directory is `session` (a folder name of the installation `root`).
inline void openModuleSession(const std::string& root, const std::string& session) {
  ::setenv("KIVROOT", (root + "/").c_str(), 1);
  ::setenv("KIVTMP", (root + "/" + session + "/").c_str(), 1);
  resetDateSettings();
  resetNumberSettings();
  resetSessionSettings();
  resetPrintFileState();
  resetReportState();
  resetRecordVariables();
  clearRecordFileTable();
  loadSessionSettings();
  sessionSettings.moduleName = "HORTELIX";
  openModuleRecordFiles();
  rangeFrom = packCode("1");
  rangeTo = packCode("9999");
}
