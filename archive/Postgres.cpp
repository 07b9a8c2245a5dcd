#include "archive/Postgres.h"

#include <poll.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <cerrno>
#include <thread>
#include <utility>

namespace rudu::archive::pg {
namespace {

// libpq's messages span lines ("...failed: Connection refused\n\tIs the server running...");
// a message line for the user has them on one.
std::string OneLine(const char* text) {
  std::string out;
  bool blank = false;
  for (const char* p = text; p && *p; p++) {
    const char c = *p;
    if (c == '\n' || c == '\t' || c == ' ' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

Result::~Result() {
  if (result_) PQclear(result_);
}

Result::Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (result_) PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
  }
  return *this;
}

bool Result::ok() const {
  if (!result_) return false;
  const ExecStatusType status = PQresultStatus(result_);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string_view Result::text(int row, int column) const {
  return {PQgetvalue(result_, row, column),
          static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

long long Result::integer(int row, int column) const {
  const std::string_view t = text(row, column);
  long long value = 0;
  std::from_chars(t.data(), t.data() + t.size(), value);
  return value;
}

double Result::real(int row, int column) const {
  double value = 0;
  ParseDouble(text(row, column), value);
  return value;
}

Params& Params::add(std::string_view text) {
  values_.emplace_back(text);
  null_.push_back(false);
  return *this;
}

Params& Params::add(long long value) {
  values_.push_back(std::to_string(value));
  null_.push_back(false);
  return *this;
}

Params& Params::add(double value) {
  std::string text;
  AppendDouble(text, value);
  values_.push_back(std::move(text));
  null_.push_back(false);
  return *this;
}

Params& Params::addNull() {
  values_.emplace_back();
  null_.push_back(true);
  return *this;
}

std::vector<const char*> Params::pointers() const {
  std::vector<const char*> out;
  out.reserve(values_.size());
  for (std::size_t i = 0; i < values_.size(); i++)
    out.push_back(null_[i] ? nullptr : values_[i].c_str());
  return out;
}

void AppendDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
  } else {
    char buffer[32];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, done.ptr);
  }
}

bool ParseDouble(std::string_view text, double& value) {
  if (text == "NaN") {
    value = std::nan("");
    return true;
  }
  if (text == "Infinity" || text == "-Infinity") {
    value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
  return done.ec == std::errc() && done.ptr == text.data() + text.size();
}

Connection::~Connection() {
  close();
}

bool Connection::open(const std::string& url, Deadlines deadlines) {
  close();
  deadlines_ = deadlines;
  sqlState_.clear();
  // libpq quotes what it cannot read: such a string is not handed to it at all.
  if (!CheckUrl(url).readable) {
    error_ = "the connection string cannot be read.";
    return false;
  }
  shownUrl_ = RedactUrl(url);
  hidden_.clear();
  if (!url.empty() && shownUrl_ != url) hidden_.emplace_back(url, shownUrl_);
  if (PQconninfoOption* options = PQconninfoParse(url.c_str(), nullptr)) {
    for (PQconninfoOption* o = options; o->keyword; o++)
      if (o->val && *o->val && std::string_view(o->keyword).find("password") != std::string::npos)
        hidden_.emplace_back(o->val, "***");
    PQconninfoFree(options);
  }
  // Keywords before dbname are defaults the URL may override; the URL is expanded in place.
  // Keepalives notice a server that went away while idle; a server that keeps the connection
  // but stops answering is the deadlines' business.
  const char* const keys[] = {
      "application_name", "keepalives",       "keepalives_idle", "keepalives_interval",
      "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
  const char* const values[] = {"strandline-rudu", "1",         "10",   "5", "3",
                                "30000",           url.c_str(), nullptr};
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_) {
    error_ = "out of memory.";
    return false;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(std::max(1, deadlines_.connectSeconds));
  PostgresPollingStatusType state =
      PQstatus(conn_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) {
      takeError("the connection failed");
      close();
      return false;
    }
    const Wait wait = waitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
    if (wait != Wait::Ready) {
      if (wait == Wait::TimedOut)
        error_ = "the server did not answer within " + std::to_string(deadlines_.connectSeconds) +
                 " seconds.";
      else if (wait == Wait::Interrupted)
        error_ = "stopped before the server answered.";
      else
        takeError("the connection failed");
      close();
      return false;
    }
    state = PQconnectPoll(conn_);
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  if (PQsetnonblocking(conn_, 1) != 0) {
    takeError("the connection failed");
    close();
    return false;
  }
  error_.clear();
  return true;
}

void Connection::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

Connection::Wait Connection::waitFor(short events, Clock::time_point deadline) {
  // Short slices, so that an interrupt is seen within a tenth of a second.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  for (;;) {
    if (interrupt_ && interrupt_->load()) return Wait::Interrupted;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Wait::TimedOut;
    const int fd = PQsocket(conn_);
    if (fd < 0) return Wait::Failed;
    pollfd p{fd, events, 0};
    const auto slice = std::min<Clock::duration>(left, kSlice);
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
    const int n = ::poll(&p, 1, ms);
    if (n > 0) return Wait::Ready;
    if (n < 0 && errno != EINTR) return Wait::Failed;
  }
}

Connection::Clock::time_point Connection::exchangeDeadline() const {
  return Clock::now() + std::chrono::seconds(std::max(1, deadlines_.exchangeSeconds));
}

// The deadline passed or the wait was interrupted: the statement is cancelled and the
// connection closed, whatever state it was left in. The cancel request opens a connection of
// its own and may wait on the same silent server, so it runs on a thread of its own that
// nothing waits for.
bool Connection::gaveUp(Wait wait) {
  if (wait == Wait::Failed) {
    takeError("the connection was lost");
    close();
    return false;
  }
  error_ = wait == Wait::TimedOut ? "the server did not answer within " +
                                        std::to_string(deadlines_.exchangeSeconds) + " seconds."
                                  : std::string("stopped before the server answered.");
  sqlState_.clear();
  if (PGcancel* cancel = PQgetCancel(conn_)) {
    std::thread([cancel] {
      char ignored[256];
      PQcancel(cancel, ignored, sizeof ignored);
      PQfreeCancel(cancel);
    }).detach();
  }
  close();
  return false;
}

// Writes out what libpq has buffered for the server.
bool Connection::send(Clock::time_point deadline) {
  for (;;) {
    const int r = PQflush(conn_);
    if (r == 0) return true;
    if (r < 0) {
      takeError("the statement could not be sent");
      return false;
    }
    const Wait wait = waitFor(POLLOUT | POLLIN, deadline);
    if (wait != Wait::Ready) return gaveUp(wait);
    if (!PQconsumeInput(conn_)) {
      takeError("the statement could not be sent");
      return false;
    }
  }
}

// The statement's answer: its last result, or the first that failed; with untilCopy, the
// result that starts a COPY.
Result Connection::collect(Clock::time_point deadline, bool untilCopy) {
  Result kept;
  for (;;) {
    while (PQisBusy(conn_)) {
      const Wait wait = waitFor(POLLIN, deadline);
      if (wait != Wait::Ready) {
        gaveUp(wait);
        return Result();
      }
      if (!PQconsumeInput(conn_)) {
        takeError("the connection was lost");
        return Result();
      }
    }
    PGresult* raw = PQgetResult(conn_);
    if (!raw) break;
    const ExecStatusType status = PQresultStatus(raw);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      Result copy(raw);
      if (untilCopy) return copy;
      error_ = "the server wanted a COPY.";
      return Result();
    }
    Result result(raw);
    if (kept.ok() || !kept.get()) kept = std::move(result);
  }
  return kept;
}

Result Connection::query(const char* sql, const Params* params) {
  sqlState_.clear();
  error_.clear();
  if (!conn_) {
    error_ = "not connected.";
    return Result();
  }
  int queued = 0;
  if (params) {
    const std::vector<const char*> values = params->pointers();
    queued =
        PQsendQueryParams(conn_, sql, params->size(), nullptr, values.data(), nullptr, nullptr, 0);
  } else {
    queued = PQsendQuery(conn_, sql);
  }
  if (!queued) {
    takeError("the statement could not be sent");
    return Result();
  }
  const Clock::time_point deadline = exchangeDeadline();
  if (!send(deadline)) return Result();
  if (!conn_) return Result();
  Result result = collect(deadline, false);
  check(result);
  return result;
}

void Connection::takeError(const char* fallback, const PGresult* result) {
  // The server's own sentence, without its detail: a refused row's detail quotes the whole row.
  const char* text = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (!text || !*text) text = conn_ ? PQerrorMessage(conn_) : nullptr;
  error_ = scrub(OneLine(text));
  if (error_.empty()) error_ = fallback;
  const char last = error_.back();
  if (last != '.' && last != '?' && last != '!') error_ += '.';
}

// libpq quotes what it could not read, sometimes the whole connection string: nothing of the
// URL as given, nor any password, leaves here.
std::string Connection::scrub(std::string text) const {
  for (const auto& [secret, shown] : hidden_) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + shown.size()))
      text.replace(at, secret.size(), shown);
  }
  return text;
}

bool Connection::check(const Result& result) {
  if (result.ok()) return true;
  if (!result.get()) {
    if (error_.empty()) error_ = "the server did not answer.";
    return false;
  }
  if (const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) sqlState_ = state;
  takeError("the server did not answer", result.get());
  return false;
}

Result Connection::exec(const char* sql) {
  return query(sql, nullptr);
}

Result Connection::exec(const char* sql, const Params& params) {
  return query(sql, &params);
}

bool Connection::run(const char* sql) {
  return exec(sql).ok();
}

bool Connection::run(const char* sql, const Params& params) {
  return exec(sql, params).ok();
}

bool Connection::copyIn(const char* sql, std::string_view data) {
  sqlState_.clear();
  if (!conn_) {
    error_ = "not connected.";
    return false;
  }
  if (!PQsendQuery(conn_, sql)) {
    takeError("the rows could not be sent");
    return false;
  }
  Clock::time_point deadline = exchangeDeadline();
  if (!send(deadline) || !conn_) return false;
  {
    Result start = collect(deadline, true);
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
      if (conn_) check(start);
      return false;
    }
  }
  // Each chunk has a deadline of its own: a slow line is not a silent one.
  constexpr std::size_t kChunk = 256 * 1024;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - at);
    deadline = exchangeDeadline();
    int put = 0;
    while ((put = PQputCopyData(conn_, data.data() + at, static_cast<int>(n))) == 0) {
      const Wait wait = waitFor(POLLOUT, deadline);
      if (wait != Wait::Ready) return gaveUp(wait);
    }
    if (put < 0 || !send(deadline)) {
      if (conn_) takeError("the rows could not be sent");
      return false;
    }
  }
  deadline = exchangeDeadline();
  int ended = 0;
  while ((ended = PQputCopyEnd(conn_, nullptr)) == 0) {
    const Wait wait = waitFor(POLLOUT, deadline);
    if (wait != Wait::Ready) return gaveUp(wait);
  }
  if (ended < 0 || !send(deadline)) {
    if (conn_) takeError("the rows could not be sent");
    return false;
  }
  Result done = collect(deadline, false);
  return conn_ && check(done);
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  begun_ = connection_.run("BEGIN");
}

Transaction::~Transaction() {
  if (begun_ && !done_) connection_.run("ROLLBACK");
}

bool Transaction::commit() {
  if (!begun_ || done_) return false;
  done_ = connection_.run("COMMIT");
  return done_;
}

UrlCheck CheckUrl(const std::string& url) {
  UrlCheck check;
  // libpq would read only the text before a NUL byte; what follows it (a password, say) would
  // be neither checked nor used, yet shown.
  if (url.find('\0') != std::string::npos) return check;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), nullptr);
  if (!options) return check;
  check.readable = true;
  for (PQconninfoOption* o = options; o->keyword; o++)
    if (o->val && std::string_view(o->keyword).find("password") != std::string::npos)
      check.hasPassword = true;
  PQconninfoFree(options);
  return check;
}

std::string RedactUrl(const std::string& url) {
  const UrlCheck check = CheckUrl(url);
  if (!check.readable) return "(a connection string that cannot be read)";
  // libpq's reading of a URL with a password may differ from the user's (a password with an
  // '@' splits into a password and a host name): nothing of such a URL is shown.
  if (check.hasPassword) return "(a connection string that holds a password)";
  return url;
}

}  // namespace rudu::archive::pg
