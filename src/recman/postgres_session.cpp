#include "recman/postgres_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "recman/record_file_server.h"
#include "recman/record_manager.h"

namespace {

// Notices (an index that already exists, say) are the server's small talk: never printed on
// the operator's screen.
void ignoreNotice(void*, const char*) {}

bool failed(const PGresult* result) {
  ExecStatusType status = PQresultStatus(result);
  return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

ServerWaitHooks waitHooks;

using Clock = std::chrono::steady_clock;

int millisecondsSince(Clock::time_point start) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The operator's part of one wait: told once it has lasted a moment, asked at every poll
// after that whether to go on, and told when it is over.
class WaitNotice {
 public:
  ~WaitNotice() {
    if (told_ && waitHooks.ended) waitHooks.ended();
  }
  bool goOn() {
    told_ = true;
    return !waitHooks.waiting || waitHooks.waiting();
  }

 private:
  bool told_ = false;
};

// Bounds a connection string does not set: a connection within 5 seconds; a server or network
// that is gone found by the keep-alives within 10 + 4 x 5 = 30 seconds, and data sent that
// is not acknowledged within 30 seconds.
const char* const DefaultKeywords[] = {
    "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
    "keepalives_count", "tcp_user_timeout", "application_name"};
const char* const DefaultValues[] = {"5", "1", "10", "5", "4", "30000", "kiv"};
constexpr size_t DefaultCount = sizeof DefaultKeywords / sizeof DefaultKeywords[0];

int optionNumber(const PQconninfoOption* options, const char* keyword) {
  for (const PQconninfoOption* option = options; option && option->keyword; ++option)
    if (std::strcmp(option->keyword, keyword) == 0 && option->val) return std::atoi(option->val);
  return 0;
}

// Each password a connection string may hold: its password option, and the password of a
// URI's user information (postgresql://user:password@host).
std::vector<std::string> passwordsOf(const std::string& conninfo) {
  std::vector<std::string> passwords;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);
  for (PQconninfoOption* option = options; option && option->keyword; ++option)
    if (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val)
      passwords.push_back(option->val);
  if (options) PQconninfoFree(options);
  // What a string that cannot be read may still hold.
  size_t at = conninfo.find("password");
  if (at != std::string::npos) {
    size_t start = conninfo.find_first_not_of(" \t=", at + 8);
    size_t end = conninfo.find_first_of(" \t&", start == std::string::npos ? at : start);
    if (start != std::string::npos)
      passwords.push_back(conninfo.substr(start, end == std::string::npos ? end : end - start));
  }
  size_t scheme = conninfo.find("://");
  if (scheme != std::string::npos) {
    size_t atSign = conninfo.find('@', scheme);
    size_t colon = conninfo.find(':', scheme + 3);
    if (atSign != std::string::npos && colon != std::string::npos && colon < atSign)
      passwords.push_back(conninfo.substr(colon + 1, atSign - colon - 1));
  }
  return passwords;
}

}  // namespace

void setServerWaitHooks(const ServerWaitHooks& hooks) {
  waitHooks = hooks;
}

std::string pgShownMessage(const std::string& message, const std::string& conninfo) {
  std::string shown;
  for (char c : message) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (shown.empty() || shown.back() == ' ')) continue;
    shown += c;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  // One pass over the text, the longest password first where several start at one place.
  std::vector<std::string> passwords = passwordsOf(conninfo);
  std::sort(passwords.begin(), passwords.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string hidden;
  for (size_t at = 0; at < shown.size();) {
    auto match = std::find_if(passwords.begin(), passwords.end(), [&](const std::string& p) {
      return !p.empty() && shown.compare(at, p.size(), p) == 0;
    });
    if (match == passwords.end()) {
      hidden += shown[at++];
    } else {
      hidden += "***";
      at += match->size();
    }
  }
  return hidden;
}

PgParam PgParam::int4(int32_t value) {
  uint32_t bits = uint32_t(value);
  char bytes[4] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
  return {std::string(bytes, 4), true};
}

int32_t pgInt4(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

std::string pgQuoted(const std::string& identifier) {
  std::string quoted = "\"";
  for (char c : identifier) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

int16_t pgStatus(const PGresult* result, PGconn* connection) {
  if (!connection || PQstatus(connection) != CONNECTION_OK) return RecordStatus::ServerUnreachable;
  if (!result) return RecordStatus::IoError;
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  std::string code = state ? state : "";
  if (code == "55P03" || code == "40001" || code == "40P01") return RecordStatus::FileLocked;
  // The server ends the session (a restart, an administrator) or cannot take it now.
  if (code == "57P01" || code == "57P02" || code == "57P03" || code.rfind("08", 0) == 0) {
    noteRecordFailureCause(RecordStatus::ServerUnreachable, 0,
                           pgShownMessage(PQresultErrorMessage(result), ""));
    return RecordStatus::ServerUnreachable;
  }
  if (code == "53100") return RecordStatus::DiskFull;
  if (code == "42501" || code == "25006") return RecordStatus::AccessDenied;
  if (code == "23505") return RecordStatus::DuplicateKey;
  if (code == "42P07") return RecordStatus::FileExists;  // a table of that name is there
  if (code.empty() && PQresultStatus(result) == PGRES_FATAL_ERROR) {
    noteRecordFailureCause(RecordStatus::ServerUnreachable, 0,
                           pgShownMessage(PQresultErrorMessage(result), ""));
    return RecordStatus::ServerUnreachable;  // failed on the client's side: the link is gone
  }
  return RecordStatus::IoError;
}

int16_t PgSession::connect(const std::string& conninfo, bool pipeline, bool bounded) {
  close();
  conninfo_ = conninfo;
  bounded_ = bounded;
  gaveUp_ = false;
  if (!establish()) {
    int16_t status = lost();
    close();
    return status;
  }
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
  // A writer waits about a second for another's write transaction; nothing else times out,
  // since a session that the server ended would take the process's locks with it.
  int16_t status = RecordStatus::Success;
  if (PQsendQuery(conn_,
                  "SET lock_timeout = 1000; SET statement_timeout = 0;"
                  " SET idle_in_transaction_session_timeout = 0") != 1)
    status = lost();
  while (status == RecordStatus::Success) {
    PgResult setup(nextResult());
    if (!setup) break;
    if (failed(setup.get())) status = pgStatus(setup.get(), conn_);
  }
  if (status == RecordStatus::Success && broken()) status = lost();
  if (status == RecordStatus::Success && pipeline && PQenterPipelineMode(conn_) != 1)
    status = RecordStatus::IoError;
  pipeline_ = pipeline;
  if (status != RecordStatus::Success) close();
  return status;
}

// Starts the connection and takes it through libpq's steps, waiting on its socket for each
// within the connect time-out (libpq leaves it to the caller when it does not block).
bool PgSession::establish() {
  std::vector<const char*> keywords(DefaultKeywords, DefaultKeywords + DefaultCount);
  std::vector<const char*> values(DefaultValues, DefaultValues + DefaultCount);
  // The connection string comes last, so what it sets wins over the defaults.
  keywords.push_back("dbname");
  values.push_back(conninfo_.c_str());
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
  static uint64_t connections = 0;
  id_ = ++connections;  // a new connection: statements prepared on another are not on it
  if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) return false;
  readBounds();
  const Clock::time_point start = Clock::now();
  WaitNotice notice;
  PostgresPollingStatusType step = PGRES_POLLING_WRITING;
  while (step != PGRES_POLLING_OK) {
    if (step == PGRES_POLLING_FAILED) return false;
    int elapsed = millisecondsSince(start);
    if (connectTimeoutMs_ > 0 && elapsed >= connectTimeoutMs_) {
      noteRecordFailureCause(RecordStatus::ServerUnreachable, 0,
                             "no connection within " + std::to_string(connectTimeoutMs_ / 1000) +
                                 " seconds (connect_timeout)");
      gaveUp_ = true;
      return false;
    }
    if (elapsed >= ServerWaitNoticeMs && !notice.goOn()) {
      noteRecordFailureCause(RecordStatus::ServerUnreachable, 0,
                             "the wait for a connection was given up");
      gaveUp_ = true;
      return false;
    }
    int slice = elapsed < ServerWaitNoticeMs ? ServerWaitNoticeMs - elapsed : ServerWaitPollMs;
    if (connectTimeoutMs_ > 0) slice = std::min(slice, connectTimeoutMs_ - elapsed);
    pollfd socket{PQsocket(conn_), short(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    int ready = socket.fd < 0 ? 1 : ::poll(&socket, 1, std::max(slice, 1));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) step = PQconnectPoll(conn_);
  }
  return PQstatus(conn_) == CONNECTION_OK;
}

// The connect time-out and the longest wait for an answer, from the options the connection
// was made with: the keep-alives' time to find a dead peer, or the time data sent may go
// unacknowledged, whichever is longer.
void PgSession::readBounds() {
  PQconninfoOption* options = PQconninfo(conn_);
  int connectTimeout = optionNumber(options, "connect_timeout");
  connectTimeoutMs_ = connectTimeout <= 0 ? 0 : std::max(connectTimeout, 2) * 1000;
  int keepAliveMs = 0;
  if (optionNumber(options, "keepalives") != 0)
    keepAliveMs =
        (optionNumber(options, "keepalives_idle") +
         optionNumber(options, "keepalives_interval") * optionNumber(options, "keepalives_count")) *
        1000;
  answerBoundMs_ = std::max(keepAliveMs, optionNumber(options, "tcp_user_timeout"));
  if (options) PQconninfoFree(options);
}

// Waits until a result can be taken without blocking: false when the wait was given up (the
// bound passed, or the operator would not wait); the connection is then dropped.
bool PgSession::awaitInput() {
  if (!conn_) return false;
  const Clock::time_point start = Clock::now();
  WaitNotice notice;
  const int bound = bounded_ ? answerBoundMs_ : 0;
  while (PQisBusy(conn_)) {
    int elapsed = millisecondsSince(start);
    const char* givenUp = nullptr;
    if (bound > 0 && elapsed >= bound)
      givenUp = "no answer from the server within the keep-alive bound";
    else if (elapsed >= ServerWaitNoticeMs && !notice.goOn())
      givenUp = "the wait for the server's answer was given up";
    if (givenUp) {
      noteRecordFailureCause(
          RecordStatus::ServerUnreachable, 0,
          std::string(givenUp) + " (" + std::to_string(elapsed / 1000) + " seconds)");
      gaveUp_ = true;
      PQfinish(conn_);
      conn_ = nullptr;
      return false;
    }
    int slice = elapsed < ServerWaitNoticeMs ? ServerWaitNoticeMs - elapsed : ServerWaitPollMs;
    if (bound > 0) slice = std::min(slice, bound - elapsed);
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    int ready = ::poll(&socket, 1, std::max(slice, 1));
    if (ready < 0 && errno != EINTR) break;              // PQgetResult says what is wrong
    if (ready > 0 && PQconsumeInput(conn_) != 1) break;  // the same
  }
  return true;
}

// The next result, once it has come; null at the end of a command's results, or when the
// wait was given up (broken() then).
PGresult* PgSession::nextResult() {
  return awaitInput() ? PQgetResult(conn_) : nullptr;
}

// The connection is lost or could not be had: its cause is noted, in libpq's words.
int16_t PgSession::lost() {
  if (!gaveUp_)
    noteRecordFailureCause(RecordStatus::ServerUnreachable, 0,
                           pgShownMessage(PQerrorMessage(conn_), conninfo_));
  return RecordStatus::ServerUnreachable;
}

void PgSession::closeReleasing() {
  if (!broken()) {
    // Each on its own: a failure of the first must not keep the second from running.
    queue("ROLLBACK");  // outside a transaction only a warning, which is never shown
    run();
    queue("SELECT pg_advisory_unlock_all()");
    run();
  }
  close();
}

void PgSession::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  pending_.clear();
  dropAhead();
  queue_.clear();
  results_.clear();
}

// Runs in a child just made by fork(): closes a descriptor and frees nothing (what it would
// free is left to the end of the child).
void PgSession::abandon() {
  if (conn_ && PQsocket(conn_) >= 0) ::close(PQsocket(conn_));
  conn_ = nullptr;
}

bool PgSession::broken() const {
  return !conn_ || PQstatus(conn_) != CONNECTION_OK;
}

size_t PgSession::queue(const char* sql) {
  queue_.push_back(Command{nullptr, sql, {}});
  return queue_.size() - 1;
}

size_t PgSession::queue(PgStatement& statement, std::vector<PgParam> parameters) {
  queue_.push_back(Command{&statement, std::string(), std::move(parameters)});
  return queue_.size() - 1;
}

bool PgSession::sendOne(Command& command, std::vector<PgStatement*>& preparing) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const PgParam& parameter : command.parameters) {
    values.push_back(parameter.bytes.c_str());
    lengths.push_back(int(parameter.bytes.size()));
    formats.push_back(parameter.binary ? 1 : 0);
  }
  if (!command.statement) {
    preparing.push_back(nullptr);
    return PQsendQueryParams(conn_, command.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                             0) == 1;
  }
  PgStatement& statement = *command.statement;
  if (statement.session != id_) {
    statement.session = id_;
    statement.name.clear();
    statement.prepared = false;
  }
  if (!statement.reuse) {
    preparing.push_back(nullptr);
    return PQsendQueryParams(conn_, statement.sql.c_str(), int(values.size()),
                             statement.parameterTypes.data(), values.data(), lengths.data(),
                             formats.data(), statement.binaryResult ? 1 : 0) == 1;
  }
  if (!statement.prepared) {
    if (statement.name.empty()) statement.name = "kiv" + std::to_string(++statementCount_);
    if (PQsendPrepare(conn_, statement.name.c_str(), statement.sql.c_str(),
                      int(statement.parameterTypes.size()), statement.parameterTypes.data()) != 1)
      return false;
    preparing.push_back(&statement);
  }
  preparing.push_back(nullptr);
  return PQsendQueryPrepared(conn_, statement.name.c_str(), int(values.size()), values.data(),
                             lengths.data(), formats.data(), statement.binaryResult ? 1 : 0) == 1;
}

// Reads the results of round trips sent without waiting, in the order they were sent; those
// of the round trip sent ahead are kept for takeAhead.
void PgSession::drain() {
  while (!pending_.empty()) {
    PendingRoundTrip roundTrip = std::move(pending_.front());
    pending_.pop_front();
    std::vector<PgResult> results;
    int16_t status =
        broken() ? RecordStatus::ServerUnreachable : readRoundTrip(roundTrip.preparing, results);
    if (roundTrip.keep) {
      aheadResults_ = std::move(results);
      aheadStatus_ = status;
      aheadReady_ = true;
    }
    if (status == RecordStatus::ServerUnreachable) pending_.clear();
  }
}

bool PgSession::sendQueued(bool keep) {
  if (!conn_ || !pipeline_) return false;
  std::vector<PgStatement*> preparing;
  bool sent = !broken();
  for (Command& command : queue_)
    if (sent) sent = sendOne(command, preparing);
  queue_.clear();
  if (!sent || PQpipelineSync(conn_) != 1) return false;
  pending_.push_back(PendingRoundTrip{keep, std::move(preparing)});
  return true;
}

void PgSession::send() {
  if (!conn_ || !pipeline_) {
    run();
    return;
  }
  sendQueued(false);
}

bool PgSession::sendAhead() {
  dropAhead();
  return sendQueued(true);
}

bool PgSession::takeAhead(std::vector<PgResult>& results, int16_t& status) {
  bool waiting = false;
  for (const PendingRoundTrip& roundTrip : pending_) waiting = waiting || roundTrip.keep;
  if (waiting) drain();
  if (!aheadReady_) return false;
  results = std::move(aheadResults_);
  status = aheadStatus_;
  dropAhead();
  return true;
}

void PgSession::dropAhead() {
  for (PendingRoundTrip& roundTrip : pending_) roundTrip.keep = false;
  aheadReady_ = false;
  aheadResults_.clear();
}

// The results of one round trip: one per command (the preparations are not counted), then
// its synchronisation point.
int16_t PgSession::readRoundTrip(const std::vector<PgStatement*>& preparing,
                                 std::vector<PgResult>& results) {
  int16_t status = RecordStatus::Success;
  for (PgStatement* statement : preparing) {
    PgResult result(nextResult());
    if (!result) return lost();
    while (PGresult* extra = nextResult()) PQclear(extra);  // up to the separator
    bool ok = !failed(result.get());
    if (statement) statement->prepared = ok;
    if (!ok && status == RecordStatus::Success) status = pgStatus(result.get(), conn_);
    if (!statement) results.push_back(std::move(result));
  }
  PgResult sync(nextResult());
  if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return lost();
  return status;
}

int16_t PgSession::runOneByOne() {
  int16_t status = RecordStatus::Success;
  for (Command& command : queue_) {
    std::vector<PgStatement*> preparing;
    if (!sendOne(command, preparing)) return lost();
    for (PgStatement* statement : preparing) {
      PgResult result(nextResult());
      while (PGresult* extra = nextResult()) PQclear(extra);
      if (!result) return lost();
      bool ok = !failed(result.get());
      if (statement) statement->prepared = ok;
      if (!ok) status = pgStatus(result.get(), conn_);
      if (!statement) results_.push_back(std::move(result));
      if (!ok) return status;
    }
  }
  return status;
}

int16_t PgSession::run() {
  results_.clear();
  std::vector<Command> commands;
  commands.swap(queue_);
  if (broken()) return RecordStatus::ServerUnreachable;
  if (!pipeline_) {
    queue_.swap(commands);
    int16_t status = runOneByOne();
    queue_.clear();
    return broken() ? lost() : status;
  }
  drain();
  if (broken()) return RecordStatus::ServerUnreachable;
  std::vector<PgStatement*> preparing;
  for (Command& command : commands)
    if (!sendOne(command, preparing)) return lost();
  if (PQpipelineSync(conn_) != 1) return lost();
  int16_t status = readRoundTrip(preparing, results_);
  return broken() ? lost() : status;
}

int16_t PgSession::runWithoutBound() {
  bool bounded = bounded_;
  bounded_ = false;
  int16_t status = run();
  bounded_ = bounded;
  return status;
}
