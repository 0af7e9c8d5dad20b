// The trial of several operators at once on one installation: listing processes (the module's
// listing function, each in a forked process with a session of its own) list every property
// again and again while kivdata import --replace rewrites a block of apartments round after
// round and a kivdata lock holder takes and lets go a record lock of one of them; then the
// importer is killed with SIGKILL at random moments. Used by tests/load (a small installation)
// and bench/load_bench.cpp (1,000,000 apartments).
//
// Each import round r sets amount1 of every touched apartment to the round's own value, so the
// files only ever hold one of a few states, each known beforehand: the listing and the export
// of every state are taken first, quietly, and every listing made under load must equal one of
// them byte for byte. A listing that mixes two rounds, stops short, or takes a status, is
// counted as a problem; so is an import that fails for anything but a record locked by the
// lock holder, and a process that does not end before the deadline.
#pragma once

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/session_settings.h"
#include "locale/date_text.h"
#include "locale/numeric_picture.h"
#include "locale/packed_digits.h"
#include "recman/record_manager.h"
#include "records/module_record_files.h"
#include "records/record_file_table.h"
#include "records/record_layouts.h"
#include "report/print_file.h"
#include "report/vacancy_report.h"
#include "ui/form_range.h"
#include "module_session.h"

namespace load_trial {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Rounds = 3;            // distinct import rounds, used in turn
constexpr const char* Date = "20240305";

struct Config {
  std::string kivdata;          // the kivdata program
  std::string root;             // an installation made by kivdata demo (SQLite files)
  int touchedPerProperty = 10;  // apartments 1..M of each property are rewritten by each round
  int listers = 3;              // listing processes
  int minImports = 4;           // successful import rounds to reach
  double minSeconds = 0;        // and seconds to run at least
  int lockSeconds = 1;          // the lock holder holds the record this long, then as long free
  uint32_t lockedRecord = 1;    // position of the record locked (apartment 1 of property 1)
  int kills = 1;                // imports killed with SIGKILL at a random moment
  int deadlineSeconds = 240;    // the whole trial, past which it counts as hung
  std::string server;           // connection string when the files go onto a server
};

struct Result {
  std::vector<std::string> problems;  // empty when every check held
  long listings = 0;
  double seconds = 0;             // of the phase under load
  double longestListing = 0;      // seconds
  long imports = 0;               // import rounds that succeeded under load
  long importsRefusedLocked = 0;  // attempts refused because of the held lock (then retried)
  double longestLockWait = 0;     // seconds from a round's first refused attempt to its success
  double importSeconds = 0;       // mean of the quiet imports
  std::vector<long> statesSeen = std::vector<long>(Rounds + 1, 0);  // listings per state
  int killsBefore = 0, killsAfter = 0;
  std::string seed;
  double listingsPerMinute() const { return seconds > 0 ? listings * 60.0 / seconds : 0; }
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- processes ----

// A program started in `dir`, its standard output and error written to the files given.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& dir,
                   const std::string& out, const std::string& err) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int n = ::open("/dev/null", O_RDONLY);
  if (o < 0 || e < 0 || n < 0) ::_exit(126);
  ::dup2(n, 0);
  ::dup2(o, 1);
  ::dup2(e, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  std::string why = "cannot start " + argv[0] + ": " + std::strerror(errno) + "\n";
  (void)!::write(2, why.data(), why.size());
  ::_exit(127);
}

// The exit code, -1 for a signal, -2 when it was still running at the deadline (then killed).
inline int waitUntil(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Run {
  int exitCode = -1;
  std::string out, err;
};

inline Run kivdata(const Config& config, const std::vector<std::string>& arguments,
                   int seconds = 600) {
  std::vector<std::string> argv{config.kivdata};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string base = config.root + "/.run" + std::to_string(::getpid());
  std::string out = base + ".out", err = base + ".err";
  pid_t pid = spawn(argv, config.root, out, err);
  Run run;
  run.exitCode = waitUntil(pid, Clock::now() + std::chrono::seconds(seconds));
  run.out = readAll(out);
  run.err = readAll(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// ---- the installation ----

inline std::string sessionName(int lister) { return "CARGA" + std::to_string(lister); }

inline std::string roundFile(int round) { return "carga" + std::to_string(round) + ".csv"; }

// amount1 (hundredths) of every touched apartment after round r.
inline long roundAmount(int round) { return 70000 + round * 1111; }

inline bool onServer(const std::string& connection, const std::string& sql, std::string& problem) {
  PGconn* server = PQconnectdb(connection.c_str());
  bool ok = PQstatus(server) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(server, sql.c_str());
    ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  if (!ok) problem = PQerrorMessage(server);
  PQfinish(server);
  return ok;
}

// The sessions of the listing processes, the CSV file of each round, and, with a server, the
// record files moved onto it (a schema of their own, named in Quon.ini). Empty, or the problem.
inline std::string prepare(const Config& config, const std::string& schema) {
  for (int l = 1; l <= config.listers; ++l) {
    Run made = kivdata(config, {"session", ".", sessionName(l), "--date", Date});
    if (made.exitCode != 0) return "kivdata session: " + made.err;
  }
  // The touched apartments: those numbered up to touchedPerProperty, in every property.
  Run exported = kivdata(config, {"export", "apartments", "DADES/DepartaV"});
  if (exported.exitCode != 0) return "kivdata export: " + exported.err;
  std::vector<std::string> keys;
  std::istringstream lines(exported.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    size_t first = line.find(','), second = line.find(',', first + 1);
    if (second == std::string::npos) continue;
    if (std::atoi(line.c_str() + first + 1) <= config.touchedPerProperty)
      keys.push_back(line.substr(0, second));
  }
  if (keys.empty()) return "no apartment to rewrite";
  for (int round = 1; round <= Rounds; ++round) {
    std::string rows = "property,apartment,amount1\n";
    for (const std::string& key : keys)
      rows += key + "," + std::to_string(roundAmount(round)) + "\n";
    writeAll(config.root + "/" + roundFile(round), rows);
  }
  if (config.server.empty()) return "";
  std::string problem;
  if (!onServer(config.server, "SET client_min_messages TO warning; DROP SCHEMA IF EXISTS " +
                                   schema + " CASCADE; CREATE SCHEMA " +
                                   schema, problem))
    return "cannot make a schema on the server: " + problem;
  std::string onSchema = config.server + " options='-c search_path=" + schema + "'";
  Run copied = kivdata(config, {"copy", "DADES", onSchema, "--existing", "replace"});
  if (copied.exitCode != 0) return "kivdata copy: " + copied.err;
  for (const auto& entry : fs::directory_iterator(config.root + "/DADES"))
    fs::remove(entry.path());
  std::string quon = readAll(config.root + "/Quon.ini");
  std::string setting = "Servidor=" + onSchema + "\r\n";
  size_t section = quon.find("[Dades]\r\n");
  if (section == std::string::npos)
    quon += "[Dades]\r\n" + setting;
  else
    quon.insert(section + 9, setting);
  writeAll(config.root + "/Quon.ini", quon);
  return "";
}

inline void dropSchema(const Config& config, const std::string& schema) {
  std::string ignored;
  if (!config.server.empty())
    onServer(config.server, "SET client_min_messages TO warning; DROP SCHEMA IF EXISTS " +
                                schema + " CASCADE", ignored);
}

// ---- the listing ----

// The module's session of a listing process, its three record files open and the range
// covering every property, as the form leaves it before a listing.
inline void openSession(const Config& config, int lister) {
  openModuleSession(config.root, sessionName(lister));
}

// What one listing gave: its print file, or why there is none.
struct Listing {
  std::string bytes;
  std::string problem;
};

inline Listing listNow() {
  // The module has waited for the operator's confirmation, so no snapshot is held yet.
  endReadSnapshot();
  writeVacancyListing();
  Listing listing;
  if (!reportState.listingWritten)
    listing.problem = "the print file was not written";
  else if (reportState.scanFailureStatus != 0)
    listing.problem = "the scan stopped with status " +
                      std::to_string(reportState.scanFailureStatus) + " reading " +
                      reportFileName(reportState.scanFailureFileId);
  else
    listing.bytes = readAll(printFileState.fileName);
  return listing;
}

inline std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How a listing equal to no state differs from each: the lines that differ from each state's
// listing, and whether every line is that of one state or another (a listing of two states).
inline std::string describeMismatch(const std::string& bytes,
                                    const std::vector<std::string>& expected) {
  std::vector<std::string> got = linesOf(bytes);
  std::ostringstream text;
  text << got.size() << " lines;";
  bool mixed = true;
  std::vector<std::vector<std::string>> states;
  for (const std::string& state : expected) states.push_back(linesOf(state));
  for (size_t s = 1; s < states.size(); ++s) {
    if (states[s].size() != got.size()) {
      text << " round " << s << " has " << states[s].size() << " lines;";
      mixed = false;
      continue;
    }
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i) differing += got[i] != states[s][i];
    text << " " << differing << " differ from round " << s << ";";
  }
  for (size_t i = 0; mixed && i < got.size(); ++i) {
    bool some = false;
    for (size_t s = 1; s < states.size(); ++s) some = some || states[s][i] == got[i];
    mixed = some;
  }
  text << (mixed ? " every line is that of one round or another" : " lines of no round");
  return text.str();
}

// One listing in a process of its own (so the trial's process never opens the files).
inline Listing listOnce(const Config& config) {
  std::string out = config.root + "/.listing";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(config.deadlineSeconds));
    openSession(config, 1);
    Listing listing = listNow();
    writeAll(out, listing.problem.empty() ? listing.bytes : "PROBLEM " + listing.problem);
    ::_exit(0);
  }
  Listing listing;
  int code = waitUntil(pid, Clock::now() + std::chrono::seconds(config.deadlineSeconds));
  std::string bytes = readAll(out);
  if (code != 0)
    listing.problem = "the listing process ended with " + std::to_string(code);
  else if (bytes.rfind("PROBLEM ", 0) == 0)
    listing.problem = bytes.substr(8);
  else
    listing.bytes = bytes;
  return listing;
}

// A listing process: lists until the stop pipe is closed, writes '.' to its report pipe after
// each listing, checks that it equals one of `expected` (a state), and at the end writes:
// "END listings longest-ms mismatches problems counts-per-state... | first problem".
[[noreturn]] inline void listerProcess(const Config& config, int lister, int stopFd,
                                       int reportFd, const std::vector<std::string>& expected) {
  ::alarm(static_cast<unsigned>(config.deadlineSeconds));
  openSession(config, lister);
  long listings = 0, mismatches = 0, problems = 0;
  std::vector<long> seen(expected.size(), 0);
  double longest = 0;
  std::string first;
  for (;;) {
    pollfd stop{stopFd, POLLIN, 0};
    if (::poll(&stop, 1, 0) > 0) break;  // closed: the trial is over
    auto start = Clock::now();
    Listing listing = listNow();
    longest = std::max(longest, since(start));
    ++listings;
    (void)!::write(reportFd, ".", 1);
    if (!listing.problem.empty()) {
      ++problems;
      if (first.empty()) first = listing.problem;
      continue;
    }
    auto match = std::find(expected.begin(), expected.end(), listing.bytes);
    if (match == expected.end() || match->empty()) {
      ++mismatches;
      if (first.empty()) {
        first = "a listing equal to no state of the files (" +
                describeMismatch(listing.bytes, expected) + ")";
      }
      continue;
    }
    ++seen[match - expected.begin()];
  }
  std::ostringstream line;
  line << "END " << listings << " " << static_cast<long>(longest * 1000) << " " << mismatches
       << " " << problems;
  for (long count : seen) line << " " << count;
  line << " | " << first << "\n";
  std::string text = line.str();
  (void)!::write(reportFd, text.data(), text.size());
  ::_exit(0);
}

// The lock holder: kivdata lock on one record of DepartaV for lockSeconds, then as long free,
// until the stop pipe is closed. Exits 1 when a lock could not be taken (a refused lock is no
// part of the trial: nothing else locks records).
[[noreturn]] inline void lockHolderProcess(const Config& config, int stopFd) {
  ::alarm(static_cast<unsigned>(config.deadlineSeconds));
  int failed = 0;
  for (;;) {
    Run held = kivdata(config, {"lock", "DADES/DepartaV", "--record",
                                std::to_string(config.lockedRecord), "--seconds",
                                std::to_string(config.lockSeconds)},
                       config.lockSeconds + 120);
    if (held.exitCode != 0) failed = 1;
    pollfd stop{stopFd, POLLIN, 0};
    if (::poll(&stop, 1, config.lockSeconds * 1000) > 0) break;
  }
  ::_exit(failed);
}

inline bool lockedRefusal(const Run& run) {
  return run.exitCode == 1 && run.err.find("locked by another process") != std::string::npos;
}

inline std::vector<std::string> importArguments(int round) {
  return {"import", "apartments", "DADES/DepartaV", roundFile(round), "--replace", "--amounts",
          "hundredths"};
}

inline std::string exportApartments(const Config& config) {
  Run exported = kivdata(config, {"export", "apartments", "DADES/DepartaV"});
  return exported.exitCode == 0 ? exported.out : "export failed: " + exported.err;
}

// ---- the trial ----

inline Result run(const Config& config) {
  Result result;
  auto fail = [&](const std::string& problem) { result.problems.push_back(problem); };
  const auto deadline = Clock::now() + std::chrono::seconds(config.deadlineSeconds);
  std::string schema = "kivload_" + std::to_string(::getpid());
  if (std::string problem = prepare(config, schema); !problem.empty()) {
    fail(problem);
    dropSchema(config, schema);
    return result;
  }

  // The states, quietly: the listing and the export after each round (index = round).
  std::vector<std::string> listings(Rounds + 1), exports(Rounds + 1);
  for (int round = 1; round <= Rounds; ++round) {
    auto start = Clock::now();
    Run imported = kivdata(config, importArguments(round));
    result.importSeconds += since(start) / Rounds;
    if (imported.exitCode != 0) fail("quiet import of round " + std::to_string(round) + ": " +
                                     imported.err);
    Listing listing = listOnce(config);
    if (!listing.problem.empty()) fail("quiet listing: " + listing.problem);
    listings[round] = listing.bytes;
    exports[round] = exportApartments(config);
  }
  for (int a = 1; a <= Rounds; ++a)
    for (int b = a + 1; b <= Rounds; ++b)
      if (listings[a] == listings[b])
        fail("the listings of rounds " + std::to_string(a) + " and " + std::to_string(b) +
             " are the same: the trial could not tell a mixed listing");
  if (!result.problems.empty()) {
    dropSchema(config, schema);
    return result;
  }
  int state = Rounds;

  // Under load.
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    fail("no pipe");
    return result;
  }
  std::vector<pid_t> listers;
  std::vector<int> reports;
  for (int l = 1; l <= config.listers; ++l) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) break;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(stop[1]);
      ::close(report[0]);
      listerProcess(config, l, stop[0], report[1], listings);
    }
    ::close(report[1]);
    ::fcntl(report[0], F_SETFL, O_NONBLOCK);
    listers.push_back(pid);
    reports.push_back(report[0]);
  }
  pid_t holder = ::fork();
  if (holder == 0) {
    ::close(stop[1]);
    lockHolderProcess(config, stop[0]);
  }
  std::vector<std::string> reported(listers.size());
  auto readReports = [&] {
    char buffer[4096];
    for (size_t i = 0; i < reports.size(); ++i)
      for (ssize_t got; (got = ::read(reports[i], buffer, sizeof buffer)) > 0;)
        reported[i].append(buffer, static_cast<size_t>(got));
  };
  auto everyListerListed = [&](size_t times) {
    readReports();
    return std::all_of(reported.begin(), reported.end(), [&](const std::string& r) {
      return static_cast<size_t>(std::count(r.begin(), r.end(), '.')) >= times;
    });
  };

  auto start = Clock::now();
  int round = state % Rounds + 1;
  while (Clock::now() < deadline) {
    if (result.imports >= config.minImports && since(start) >= config.minSeconds &&
        everyListerListed(2))
      break;
    auto roundStart = Clock::now();
    bool refused = false;
    for (;;) {
      Run imported = kivdata(config, importArguments(round), config.deadlineSeconds);
      if (imported.exitCode == 0) break;
      if (!lockedRefusal(imported)) {
        fail("import of round " + std::to_string(round) + " ended with " +
             std::to_string(imported.exitCode) + ": " + imported.err);
        break;
      }
      refused = true;
      ++result.importsRefusedLocked;
      if (Clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // as the module retries
    }
    if (!result.problems.empty()) break;
    if (refused) result.longestLockWait = std::max(result.longestLockWait, since(roundStart));
    ++result.imports;
    state = round;
    round = round % Rounds + 1;
  }
  ::close(stop[1]);
  result.seconds = since(start);
  const auto endBy = std::max(deadline, Clock::now() + std::chrono::seconds(30));
  for (size_t i = 0; i < listers.size(); ++i) {
    int code = waitUntil(listers[i], endBy);
    if (code != 0)
      fail("listing process " + std::to_string(i + 1) +
           (code == -2 ? " did not end (hung)" : " ended with " + std::to_string(code)));
  }
  int holderCode = waitUntil(holder, endBy);
  if (holderCode != 0)
    fail(holderCode == -2 ? "the lock holder did not end (hung)"
                          : "the lock holder could not take its lock");
  for (int fd : reports) ::fcntl(fd, F_SETFL, 0);
  readReports();
  for (size_t i = 0; i < reports.size(); ++i) {
    ::close(reports[i]);
    size_t end = reported[i].find("END ");
    if (end == std::string::npos) {
      fail("listing process " + std::to_string(i + 1) + " gave no report");
      continue;
    }
    std::istringstream line(reported[i].substr(end + 4));
    long count = 0, longestMs = 0, mismatches = 0, problems = 0;
    line >> count >> longestMs >> mismatches >> problems;
    for (int s = 0; s <= Rounds; ++s) {
      long seen = 0;
      line >> seen;
      result.statesSeen[s] += seen;
    }
    std::string first;
    std::getline(line, first);
    result.listings += count;
    result.longestListing = std::max(result.longestListing, longestMs / 1000.0);
    if (count == 0) fail("listing process " + std::to_string(i + 1) + " made no listing");
    if (mismatches || problems)
      fail("listing process " + std::to_string(i + 1) + ": " + std::to_string(mismatches) +
           " of " + std::to_string(count) + " listings equal to no state, " +
           std::to_string(problems) + " with a problem; first" + first);
  }
  bool stateKnown = exportApartments(config) == exports[state];
  if (!stateKnown)
    fail("after the imports DepartaV does not hold the state of the last one (round " +
         std::to_string(state) + ")");

  // The importer killed at a random moment: the file is as before or as after that import.
  std::random_device device;
  unsigned seed = device();
  result.seed = std::to_string(seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.0, result.importSeconds * 1.2);
  for (int kill = 0; kill < config.kills && stateKnown; ++kill) {
    int next = state % Rounds + 1;
    std::vector<std::string> argv{config.kivdata};
    for (const std::string& a : importArguments(next)) argv.push_back(a);
    pid_t importer = spawn(argv, config.root, config.root + "/.kill.out",
                           config.root + "/.kill.err");
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    ::kill(importer, SIGKILL);
    waitUntil(importer, deadline);
    std::string now = exportApartments(config);
    if (now == exports[state]) {
      ++result.killsBefore;
    } else if (now == exports[next]) {
      ++result.killsAfter;
      state = next;
    } else {
      fail("after a SIGKILL of the import of round " + std::to_string(next) +
           " DepartaV holds neither the state before it nor the one after it (seed " +
           result.seed + ")");
      stateKnown = false;
      break;
    }
    Listing listing = listOnce(config);
    if (listing.bytes != listings[state])
      fail("after a SIGKILL of the importer the listing is not that of the state found" +
           (listing.problem.empty() ? "" : ": " + listing.problem));
  }
  // And the file still takes an import.
  if (stateKnown) {
    int next = state % Rounds + 1;
    Run imported = kivdata(config, importArguments(next));
    if (imported.exitCode != 0 || exportApartments(config) != exports[next])
      fail("after the SIGKILLs an import is not stored whole: " + imported.err);
  }
  dropSchema(config, schema);
  return result;
}

inline std::string summary(const Result& result, const std::string& backend) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  text << backend << ": " << result.listings << " listings in " << result.seconds << " s ("
       << result.listingsPerMinute() << " a minute), longest listing " << result.longestListing
       << " s; " << result.imports << " imports under load (quiet import " << result.importSeconds
       << " s), " << result.importsRefusedLocked << " attempts refused for the held lock, longest"
       << " lock wait " << result.longestLockWait << " s; listings per state:";
  for (size_t s = 1; s < result.statesSeen.size(); ++s) text << " " << result.statesSeen[s];
  text << "; SIGKILLed imports left as before " << result.killsBefore << ", as after "
       << result.killsAfter << " (seed " << result.seed << ")";
  return text.str();
}

}  // namespace load_trial
