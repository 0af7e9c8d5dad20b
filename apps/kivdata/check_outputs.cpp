// check: where the session writes (its directory), the print program, the output device of
// the listings (Sortida) as the print program reads it, lp for a printer, the PDF font.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>

#include "check_report.h"
#include "config/ini_file.h"
#include "config/session_settings.h"
#include "output_device.h"
#include "platform/files.h"
#include "platform/process.h"

#ifdef KIV_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

// The family the PDF output asks cairo for (apps/zideruva/pdf_output.cpp).
const char kPdfFont[] = "DejaVu Sans Mono";

void checkSessionDirectory(CheckReport& report) {
  const std::string& dir = sessionSettings.tempDir;
  const std::string place = dir.empty() ? "the installation root" : shownFile(dir);
  std::string reason;
  if (!dir.empty() && !isDirectory(dir)) {
    report.error(place,
                 "the session directory does not exist: the module cannot write its "
                 "print file; make it with kivdata session");
    return;
  }
  if (!directoryWritable(dir, reason)) {
    report.error(place, "the session directory cannot be written (" + reason +
                            "): the module cannot write its print file; give the session's "
                            "user write access to it");
    return;
  }
  const std::string printFile = dir + "zideruva.tmp";
  if (fileExists(printFile) &&
      (isDirectory(printFile) || ::access(resolvePath(printFile).c_str(), W_OK) != 0)) {
    report.error(shownFile(printFile), "the print file cannot be written over (" +
                                           systemError(isDirectory(printFile) ? EISDIR : errno) +
                                           "): the module cannot write it; remove it or give "
                                           "the session's user write access");
    return;
  }
  report.ok(place, "the session directory can be written");

  // The calculator keeps its tape in the terminal directory, a name taken from the root.
  const std::string& terminal = sessionSettings.terminalDir;
  std::error_code error;
  if (terminal.empty() || std::filesystem::equivalent(resolvePath(terminal),
                                                      resolvePath(dir.empty() ? "." : dir), error))
    return;
  if (!isDirectory(terminal))
    report.warn(shownFile(terminal),
                "the terminal directory ([Terminal] Dir of Sessio.ini) does "
                "not exist: the calculator cannot keep its tape; make it "
                "or name the session directory");
  else if (!directoryWritable(terminal, reason))
    report.warn(shownFile(terminal), "the terminal directory cannot be written (" + reason +
                                         "): the calculator cannot keep its tape");
  else
    report.ok(shownFile(terminal), "the terminal directory can be written");
}

void checkPrintProgram(CheckReport& report) {
  const std::string program = sessionSettings.exeDir + "ZIDERUVA";
  const std::string path = resolvePath(program);
  const std::string where = std::string(environmentValue("KIVEXE").empty()
                                            ? "KIVEXE is not set, so it is looked for beside the "
                                              "program: "
                                            : "") +
                            "install it there or set KIVEXE to its directory";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    report.error(shownFile(program), "the print program is missing (" + systemError(errno) +
                                         "): no listing can be shown; " + where);
  } else if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    report.error(shownFile(program),
                 "the print program cannot be run (not an executable "
                 "file): no listing can be shown; make it executable "
                 "(chmod +x) or " +
                     where);
  } else {
    report.ok(shownFile(program), "the print program");
  }
}

// The directory part of a device's file name: "." for a bare name.
std::string directoryOf(const std::string& file) {
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

void checkDevice(CheckReport& report) {
  const std::string file = sessionSettings.tempDir + "QuonTerm.ini";
  int line = 0;
  const std::string bytes = readFileBytes(file).value_or("");
  findIniValue(bytes, "Sistema", "Sortida", &line);
  const std::string place = line > 0 ? shownFile(file, line) : shownFile(file);
  const std::string& device = sessionSettings.outputDevice;
  const std::string shown = "Sortida=" + shownText(device);

  const zideruva::OutputChoice choice = zideruva::chooseOutput(device);
  if (choice.kind == zideruva::OutputKind::Viewer) {
    if (choice.unknownDevice)
      report.warn(place, shown +
                             " is no device the print program knows: listings go to the "
                             "screen viewer, which says so; write a path ending in .pdf, "
                             ".txt, .xlsx or .csv, PDF:path, TXT:path, XLSX:path, CSV:path, "
                             "LPT1, PRN or LP:printer, or nothing for the viewer");
    else
      report.ok(place, (device.empty() ? std::string("no Sortida") : shown) +
                           ": listings go to the screen viewer");
    return;
  }
  if (choice.kind == zideruva::OutputKind::Printer) {
    const std::string lp = findProgramOnPath("lp");
    if (lp.empty())
      report.error(place, shown +
                              " is a printer, but lp is not on PATH: no listing reaches "
                              "it; install the CUPS client (cups-client) or choose another "
                              "Sortida");
    else
      report.ok(place, shown + ": listings go to " +
                           (choice.target.empty() ? std::string("the default printer")
                                                  : "the printer " + choice.target) +
                           " through " + lp);
    return;
  }

  // A file: the print program writes it under a temporary name in its directory and renames
  // it, from the installation root (the current directory the module gives it). Its date
  // fields are looked at as they would be filled in now.
  std::string expanded, badField;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  if (!zideruva::expandDateFields(choice.target, local, expanded, badField)) {
    report.error(place, shown + ": " + badField +
                            " is no date field, so no listing can be written; the fields are "
                            "%Y %m %d %H %M %S, and %% for a percent sign");
    return;
  }
  const std::string target =
      std::filesystem::absolute(resolvePath(expanded)).lexically_normal().string();
  const std::string dir = directoryOf(target);
  std::string reason;
  if (isDirectory(target)) {
    report.error(place, shown +
                            " names a directory: no listing can be written there; name a "
                            "file");
  } else if (!isDirectory(dir)) {
    report.error(place, shown + ": the directory " + dir +
                            " does not exist, so no listing can be written; make it");
  } else if (!directoryWritable(dir, reason)) {
    report.error(place, shown + ": the directory " + dir + " cannot be written (" + reason +
                            "), so no listing can be written; give the session's user write "
                            "access or name another file");
  } else {
    report.ok(place, shown + ": listings are written to " + target);
  }
}

void checkPdfFont(CheckReport& report) {
#ifdef KIV_HAVE_FONTCONFIG
  // The lookup cairo makes for the family the PDF output names: the best match fontconfig
  // gives, which is another family when the font is not installed.
  std::string family, path;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kPdfFont));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* value = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        family = reinterpret_cast<const char*>(value);
      if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        path = reinterpret_cast<const char*>(value);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcFini();  // the configuration and caches FcInit made, which would otherwise stay to the end
  }
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  if (lower(family) == lower(kPdfFont))
    report.ok(path, std::string("the PDF font, ") + kPdfFont);
  else
    report.warn(std::string("font ") + kPdfFont,
                "not installed: PDF listings are set in " +
                    (family.empty() ? std::string("no font at all") : family) +
                    " instead, and their columns may not line up; install fonts-dejavu-core");
#else
  report.warn(std::string("font ") + kPdfFont,
              "this kivdata was built without fontconfig and cannot tell whether the PDF font "
              "is installed (fonts-dejavu-core)");
#endif
}

}  // namespace

void checkOutputs(CheckReport& report) {
  checkSessionDirectory(report);
  checkPrintProgram(report);
  checkDevice(report);
  checkPdfFont(report);
}
