#include "commands.h"

#include <cstdio>
#include <iostream>

#include "config/build_version.h"
#include "recman/change_journal.h"

namespace {

const char* const kFileNote =
    "FILE is a record file; \".dat\" is added when its last component has no extension\n"
    "(DADES/FinquesV is DADES/FinquesV.dat).\n";

std::vector<Command> buildCommands() {
  std::string file = kFileNote;
  return {
      {"create", "FILE DESCRIPTION",
       "Creates the empty record file FILE from the description file DESCRIPTION (a 2-byte\n"
       "little-endian length N, then N bytes of creation data, as the files under ddf/).\n"
       "An existing FILE is never replaced.\n" + file,
       {2, 0, {}}, runCreate},
      {"stat", "FILE",
       "Shows the record length, the number of records and the keys of FILE.\n" + file,
       {1, 0, {}}, runStat},
      {"load", "FILE [--format hex|seq] [INPUT]",
       "Inserts the records read from INPUT (standard input when absent or \"-\") into FILE,\n"
       "in one transaction: when any record is malformed or refused, none is stored.\n"
       "  --format hex  one record per line, two hexadecimal digits a byte (the default)\n"
       "  --format seq  the record length in decimal, a comma, the record bytes, CR LF;\n"
       "                a final end-of-file byte 0x1A is accepted\n" + file,
       {1, 1, {"format"}}, runLoad},
      {"dump", "FILE [--key N] [--format hex|seq]",
       "Writes every record of FILE to standard output in the order of key N (0 when not\n"
       "given), in the form that `load` reads.\n"
       "  --key N        the key whose order is followed\n"
       "  --format       hex (the default) or seq, as for `load`\n" + file,
       {1, 0, {"key", "format"}}, runDump},
      {"import", "properties|apartments|concepts FILE CSV [--replace] [--dry-run] "
                 "[--encoding utf-8|windows-1252] [--amounts hundredths|euros]",
       "Reads the rows of the CSV file CSV (\"-\": standard input) into the record\n"
       "file FILE, in one transaction: when any row is refused, nothing is stored. The first\n"
       "row names the columns, in any order and any case (blanks around a name are ignored):\n"
       "  properties  code, address, address_flag\n"
       "  apartments  property, apartment, designation, own_address, tenant,\n"
       "              amount1 .. amount10, extra1_code, extra1_amount, extra2_code,\n"
       "              extra2_amount, extra3_code, extra3_amount, last_code, last_amount\n"
       "  concepts    code, name, kind\n"
       "The key columns (code; property and apartment) are required. A row adds a record; a\n"
       "column the file does not name is blank or zero in it, but an apartments file must\n"
       "name the tenant column (the tenant's code; 0 or empty for a vacant apartment). A row\n"
       "whose key is stored already is refused, unless --replace.\n"
       "  --replace   a row whose key is stored replaces the columns the file names, and the\n"
       "              record keeps its other columns; the other rows are added. Each key\n"
       "              may be given once.\n"
       "  --dry-run   checks everything and says how many rows would be added, replaced and\n"
       "              left unchanged, storing nothing\n"
       "Numbers are whole decimal numbers (amounts: see below). Receipt concepts are\n"
       "numbered as receipts show them: the fixed concepts 1 to 10 (amount1 .. amount10)\n"
       "and the extra concepts 1 to 99, which extraN_code and last_code name by their number\n"
       "(0: none) and the concepts table writes with an E: E11 is the extra concept 11. The\n"
       "codes 129 to 227, as earlier versions exported extra concepts, still read as E1 to\n"
       "E99. Text is stored in code page 850. A text cell of \"'\"s before \"=\", \"+\", \"-\"\n"
       "or \"@\" loses one \"'\", which export adds so that a spreadsheet shows it as text.\n"
       "Refused with its line and column and what to write instead: an apartment whose\n"
       "property is not in the properties file FinquesV beside FILE, an extra or last code\n"
       "that the concepts file TVRebut beside FILE does not hold, an address_flag other than\n"
       "P (or p) or blank, a concept code neither fixed nor extra, a character the code page\n"
       "lacks, a control character (bytes 0-31 and 127: tab, Esc ...) in a text, a text too\n"
       "long, a number out of range, a key given twice. The whole file is checked first:\n"
       "every refused row is told, in line order (the first 100, then how many more), and\n"
       "how many rows were refused and for which columns.\n"
       "The file may be as spreadsheets save CSV: fields separated by \",\", \";\" or\n"
       "tab, the one its header line uses (or a first line \"sep=;\" names); text in\n"
       "UTF-8, with or without a byte order mark, or in Windows-1252 (\"ANSI\"). Rows of\n"
       "separators and blanks only (\";;;;\") are skipped and counted; blanks around a\n"
       "number or a code are ignored.\n"
       "  --encoding utf-8|windows-1252  the file's text (default utf-8; cp1252 is\n"
       "                                 windows-1252). A file that is not valid UTF-8\n"
       "                                 is refused with the line and column of its\n"
       "                                 first byte that is not.\n"
       "  --amounts hundredths|euros     what an amount written as a whole number means\n"
       "Amounts may be written as money (850,00 850.5 1.105,00 1,105.00 -12,5 850 EUR),\n"
       "with one decimal character in the whole file and at most two decimals. A whole\n"
       "number such as 850 is 8,50 with --amounts hundredths (every amount must then be\n"
       "a whole number), 850,00 with --amounts euros. The unit is never guessed: without\n"
       "--amounts, a file whose amounts are all whole numbers, one of them not 0, is\n"
       "refused with an example and both command lines (files exported by earlier\n"
       "versions are hundredths), and in a file that writes any amount as money a whole\n"
       "number other than 0 is refused as ambiguous. See kivdata(1) for the decimal\n"
       "character and thousands.\n" + file,
       {3, 0, {"encoding", "amounts"}, {"replace", "dry-run"}}, runImport},
      {"export", "properties|apartments|concepts FILE [CSV] [--separator ,|;|tab] "
                 "[--amounts hundredths|euros] [--encoding utf-8|windows-1252]",
       "Writes the records of FILE in key order as a CSV file with the columns that\n"
       "`import` reads, to CSV or to standard output. Concept codes are written 1 to 10 for\n"
       "the fixed concepts and E1 to E99 for the extra ones. A text a spreadsheet would\n"
       "take for a formula (beginning with \"=\", \"+\", \"-\" or \"@\") gets a leading \"'\",\n"
       "which shows it as text; import takes it off again.\n"
       "  --separator ,|;|tab             between the fields (default \",\")\n"
       "  --amounts hundredths|euros     amounts in euros with two decimals (the\n"
       "                                 default: 850.00, or 850,00 when the separator\n"
       "                                 is \";\"), which import reads back as the same\n"
       "                                 records, or as whole hundredths (85000), as\n"
       "                                 earlier versions wrote them, which import reads\n"
       "                                 back with --amounts hundredths\n"
       "  --encoding utf-8|windows-1252  the file's text (default utf-8)\n" + file,
       {2, 1, {"separator", "amounts", "encoding"}}, runExport},
      {"delete", "properties|apartments|concepts FILE (KEY... | --from CSV) [--with-apartments]",
       "Deletes the records with the keys given from FILE, in one transaction: when a key is\n"
       "not stored or a record cannot be deleted, nothing is deleted. A KEY is a property's\n"
       "code (12), an apartment's property and number (12/3) or a concept's code (3, E11).\n"
       "A property that still has apartments in the apartments file DepartaV beside FILE is\n"
       "refused, unless --with-apartments.\n"
       "  --from CSV         the keys are the rows of the CSV file (\"-\": standard input),\n"
       "                     whose header names the key columns (code; property and\n"
       "                     apartment); other columns of the table may be there and are not\n"
       "                     looked at, so an export cut down to the rows to delete serves\n"
       "  --with-apartments  deletes a property's apartments with it, in the same transaction\n"
       + file,
       {2, kAnyNumberOfArguments, {"from"}, {"with-apartments"}}, runDelete},
      {"lock", "FILE [--record POSITION] --seconds N",
       "Holds an exclusive lock on FILE, or with --record the lock of the record at\n"
       "POSITION, for N seconds, then lets it go. Prints one line once the lock is held.\n"
       "For tests and drills of the programs that wait on locks.\n" + file,
       {1, 0, {"record", "seconds"}}, runLock},
      {"copy", "FROM TO [--existing keep|replace]",
       "Copies every record file of FROM into TO, each in one transaction: the same creation\n"
       "data and every record at its position. FROM and TO are each a directory of record\n"
       "files (the SQLite files *.dat, such as DADES of an installation) or the connection\n"
       "string of a PostgreSQL database (\"host=db dbname=kiv\", \"postgresql://db/kiv\"), as\n"
       "Servidor in section Dades of Quon.ini names it. FROM is never changed; a file of a\n"
       "directory that is not a record file is skipped. A file that TO already holds stops the\n"
       "copy (the files copied before it stay) unless --existing replace: then it is replaced,\n"
       "when nobody has it open.\n"
       "  --existing keep|replace   what to do with a file TO already holds (default keep)\n"
       "To move an installation onto a server: kivdata copy DADES \"host=db dbname=kiv\", then\n"
       "add \"Servidor=host=db dbname=kiv\" to section [Dades] of its Quon.ini.\n",
       {2, 0, {"existing"}}, runCopy},
      {"backup", "ROOT DEST",
       "Copies every record file of the installation ROOT (a directory with Quon.ini) into\n"
       "the new directory DEST, while the module and kivdata may be reading and writing\n"
       "them: each file as it stood at one moment (the SQLite files of DADES with VACUUM\n"
       "INTO; the tables of a server, when Quon.ini names one in Servidor, each read in one\n"
       "snapshot), as one SQLite record file DEST/NAME.dat, so that DEST is itself a\n"
       "directory of record files as DADES is. DEST/MANIFEST.txt names each file with its\n"
       "number of records and record length, and when and where the backup was taken.\n"
       "The backup is built beside DEST under the name DEST.partial-XXXXXX and renamed to\n"
       "DEST when complete, so DEST is a whole backup or does not exist. An existing DEST\n"
       "is refused. A file another process holds exclusively (kivdata lock, load) stops\n"
       "the backup; record locks do not. A record file that cannot be read whole (damaged,\n"
       "not readable by the user) stops the backup with exit code 1, and no backup is left.\n"
       "A file of DADES that is not a record file and that no description file (ddf/)\n"
       "names is skipped with a warning on standard error. Each file keeps the permissions\n"
       "of the file it copies, and the manifest gives its SHA-256. What a backup killed\n"
       "before it finished left beside DEST is removed by the next one, once that process\n"
       "has ended.\n",
       {2, 0, {}}, runBackup},
      {"restore", "DEST ROOT",
       "Puts the record files of the backup DEST (made by kivdata backup) back into the\n"
       "installation ROOT: each file MANIFEST.txt names replaces the record file of that\n"
       "name (in DADES, or the table of that name on the installation's server), every\n"
       "record at its position. All or nothing: when a file to replace is in use (a\n"
       "program has it open: status 85), a file of the backup is missing or does not hold\n"
       "the records and the bytes (SHA-256) its manifest line says, nothing is restored.\n"
       "Each file restored takes the mode, owner and group of the file it replaces (a new one:\n"
       "the directory's group when it is setgid, and the umask). The files are checked and\n"
       "copied first, beside their places or in one transaction on a server, and put in\n"
       "place only when every one is ready. Record files of ROOT that the backup does not\n"
       "hold are left as they are. Stop the module in every session first.\n",
       {2, 0, {}}, runRestore},
      {"demo", "DIR [--properties N] [--apartments-per-property N] [--vacant PERCENT] "
               "[--seed S] [--date YYYYMMDD]",
       "Makes a whole demo installation in DIR (a new or empty directory): the files of the\n"
       "dist/ tree (forms, locale, help, description files), the record files\n"
       "DADES/FinquesV.dat, DepartaV.dat and TVRebut.dat filled with made-up properties,\n"
       "apartments and receipt concepts, Quon.ini, and the session directory SESSIO with\n"
       "Sessio.ini and QuonTerm.ini. The same options always give the same data.\n"
       "  --properties N               number of properties (default 40)\n"
       "  --apartments-per-property N  apartments of each property (default 8)\n"
       "  --vacant PERCENT             share of vacant apartments (default 12)\n"
       "  --seed S                     seed of the made-up data (default 1)\n"
       "  --date YYYYMMDD              the session date (default today)\n"
       "Start the module on it with KIVROOT=DIR/ KIVTMP=DIR/SESSIO/ (see scripts/run-demo).\n",
       {1, 0, {"properties", "apartments-per-property", "vacant", "seed", "date"}}, runDemo},
      {"init", "DIR [--number-format 1.105,00]",
       "Makes an empty installation in DIR (a new or empty directory): the files of the\n"
       "dist/ tree (forms, locale, help, description files), an empty record file\n"
       "DADES/NAME.dat for every description file ddf/NAME.xdf, Quon.ini, and a first\n"
       "session T01 as `kivdata session DIR T01` makes it. Quon.ini sets the number format\n"
       "of amounts (DecCaracter, MilCaracter) and shows every other key commented out at\n"
       "the value that applies while it is. Prints the command line that starts the module\n"
       "in T01. Fill the record files with `import` or `load`; `kivdata session` makes a\n"
       "session for each further user or terminal.\n"
       "  --number-format SAMPLE  how amounts are written, shown on 1105 as\n"
       "                          1<thousands>105<decimal>00: 1.105,00 (the default),\n"
       "                          1,105.00, 1'105.00, ...\n",
       {1, 0, {"number-format"}}, runInit},
      {"session", "ROOT NAME [--language CAT|SPA|GLG|OCI] [--output DEVICE] [--title TEXT] "
                  "[--menu NAME] [--date YYYYMMDD]",
       "Makes the session directory ROOT/NAME of the installation ROOT (a directory with\n"
       "Quon.ini) for one user or terminal, or changes it. Its Sessio.ini holds [Menu]\n"
       "NomMenu and Titol and [Terminal] Dir, which names the directory itself, so that the\n"
       "session keeps its own window stack, list file and calculator tape; its QuonTerm.ini\n"
       "holds [Sistema] Sortida, Idioma and, when given, Data. Both are written in code page\n"
       "850 with CR LF. On an existing session only the keys given change (and Dir, which\n"
       "always names the directory); every other line stays as it is, line ends too.\n"
       "Prints on standard output the one command line that starts the module in the\n"
       "session (what was done goes to standard error).\n"
       "  --language CODE  Idioma: CAT, SPA, GLG or OCI (empty: Quon.ini decides)\n"
       "  --output DEVICE  Sortida, where listings go: empty for the screen, a .pdf or .txt\n"
       "                   file, LPT1, LP:printer\n"
       "  --title TEXT     Titol, the title on the form's top line (a new session: the\n"
       "                   listing's name in the session's language)\n"
       "  --menu NAME      NomMenu, the help topic of F1 (a new session: PISBUITS)\n"
       "  --date YYYYMMDD  Data, the session date (without it, or empty: today's date)\n"
       "An empty value sets the key empty. Texts are taken as UTF-8 and written in code page\n"
       "850; a character the code page lacks, a \";\" (an INI comment) or a line break is\n"
       "refused. NAME is one directory name: no \"/\", \"\\\" or \"..\". ROOT/NAME may be\n"
       "missing (it is made) or a session directory: one that holds only Sessio.ini,\n"
       "QuonTerm.ini, the programs' scratch files (zideruva.tmp, zideruva.pdf, WinPush.tmp,\n"
       "Browse.tmp, KIVCALC.TMP) and listings (*.pdf, *.txt, *.csv, *.xlsx); any other\n"
       "directory is refused. Everything is checked before anything is written, and each\n"
       "file is written whole under a temporary name and renamed into place.\n",
       {2, 0, {"language", "output", "title", "menu", "date"}}, runSession},
      {"check", "[ROOT] [--session DIR] | --backup DEST",
       "Reads the installation ROOT (default: KIVROOT) and the session DIR (default:\n"
       "KIVTMP) as the module will, with the module's own code, and prints one line for\n"
       "each thing looked at: \"ok\", \"warn\" (the module runs, but not as most likely\n"
       "meant) or \"error\" (it cannot run or cannot make a listing), the file and line,\n"
       "what is wrong and how to mend it; then \"N checks: E errors, W warnings\".\n"
       "It looks at Sessio.ini, QuonTerm.ini and Quon.ini (line ends, UTF-8 or code page\n"
       "850 text, characters the code page lacks, the values of the keys the module\n"
       "reads), the form, language and help files, each record file (it opens, with the\n"
       "record length and keys of its description file, its records, locks other\n"
       "processes hold on it now), the database server when Servidor is set, the session\n"
       "directory, the print program (KIVEXE, default the directory of kivdata), the output\n"
       "device Sortida (a file's directory can be written, lp for a printer) and the PDF\n"
       "font. It changes nothing in the installation. Exit code 0 when there is no error,\n"
       "1 otherwise.\n"
       "  --session DIR  the session directory (KIVTMP)\n"
       "  --backup DEST  instead, verifies the backup DEST (made by kivdata backup) without\n"
       "                 restoring it: every file MANIFEST.txt names is there, has the bytes\n"
       "                 of its checksum and holds its records; exit code 1 and the faults\n"
       "                 on standard error when it does not. It names the leftovers of\n"
       "                 backups that did not finish (DEST.partial-XXXXXX) beside it.\n",
       {0, 1, {"session", "backup"}}, runCheck},
  };
}

std::string usageLine(const Command& command) {
  return "usage: kivdata " + command.name + " " + command.synopsis + "\n";
}

std::string overview() {
  std::string text =
      "kivdata: the record-file tool of the installation.\n"
      "usage: kivdata COMMAND [ARGUMENTS]   (kivdata COMMAND --help for its help)\n"
      "       kivdata --help | --version\n\n";
  for (const Command& command : kivdataCommands())
    text += "  kivdata " + command.name + " " + command.synopsis + "\n";
  text +=
      "\nEnvironment: KIVROOT, KIVTMP and KIVEXE, the installation, session and programs that\n"
      "`kivdata check` reads when none is named, as the module reads them.\n"
      "Exit codes: 0 success, 1 failure, 2 wrong usage.\nManual: man kivdata\n";
  return text;
}

const Command* findCommand(const std::string& name) {
  for (const Command& command : kivdataCommands())
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace

const std::vector<Command>& kivdataCommands() {
  static const std::vector<Command> commands = buildCommands();
  return commands;
}

int commandFailed(const std::string& command, const std::string& message) {
  std::cerr << "kivdata " << command << ": " << message << "\n";
  return kExitFailure;
}

int commandUsage(const std::string& command, const std::string& message) {
  std::cerr << "kivdata " << command << ": " << message << "\n";
  if (const Command* found = findCommand(command)) std::cerr << usageLine(*found);
  std::cerr << "Try 'kivdata " << command << " --help'.\n";
  return kExitUsage;
}

void commandDone(const std::string& message) { std::cout << message << "\n" << std::flush; }

namespace {

// A change across record files that a killed run had left unfinished is completed by the
// record manager as soon as one of its files is used; the administrator is told which.
void tellSettledChanges() {
  for (const std::string& files : takeSettledChanges())
    std::cerr << "kivdata: completed the change to " << files
              << " that an interrupted run had left unfinished\n";
}

}  // namespace

int runKivdata(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::cerr << overview();
    return kExitUsage;
  }
  const std::string& name = arguments[0];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << overview();
    return kExitSuccess;
  }
  if (name == "--version") {
    std::cout << buildVersionText("kivdata") << "\n";
    return kExitSuccess;
  }
  const Command* command = findCommand(name);
  if (!command) {
    std::cerr << "kivdata: unknown command \"" << name << "\"\n" << overview();
    return kExitUsage;
  }
  ParsedArguments parsed;
  std::string problem;
  std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  switch (parseArguments(command->syntax, rest, parsed, problem)) {
    case ParseResult::Help:
      std::cout << usageLine(*command) << "\n" << command->help;
      return kExitSuccess;
    case ParseResult::Usage:
      return commandUsage(command->name, problem);
    case ParseResult::Run:
      break;
  }
  const int exitCode = command->run(parsed);
  tellSettledChanges();
  return exitCode;
}
