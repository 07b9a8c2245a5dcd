#include "archive/Postgres.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <regex>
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

bool Connection::open(const std::string& url, int timeoutSeconds) {
  close();
  const std::string timeout = std::to_string(timeoutSeconds);
  // Keywords before dbname are defaults the URL may override; the URL is expanded in place.
  // A server that stops answering mid-transfer (a cable pulled) is given up within about
  // half a minute instead of the system's quarter of an hour, so the sync thread never hangs.
  const char* const keys[] = {"connect_timeout",
                              "application_name",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "dbname",
                              nullptr};
  const char* const values[] = {timeout.c_str(), "strandline-rudu", "1",    "10", "5", "3",
                                "30000",         url.c_str(),       nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_) {
    error_ = "out of memory.";
    return false;
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    takeError("the connection failed");
    close();
    return false;
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  error_.clear();
  return true;
}

void Connection::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

void Connection::takeError(const char* fallback) {
  error_ = conn_ ? OneLine(PQerrorMessage(conn_)) : std::string();
  if (error_.empty()) error_ = fallback;
  const char last = error_.back();
  if (last != '.' && last != '?' && last != '!') error_ += '.';
}

bool Connection::check(const Result& result) {
  if (result.ok()) return true;
  takeError("the server did not answer");
  return false;
}

Result Connection::exec(const char* sql) {
  if (!conn_) {
    error_ = "not connected.";
    return Result();
  }
  Result result(PQexec(conn_, sql));
  check(result);
  return result;
}

Result Connection::exec(const char* sql, const Params& params) {
  if (!conn_) {
    error_ = "not connected.";
    return Result();
  }
  const std::vector<const char*> values = params.pointers();
  Result result(
      PQexecParams(conn_, sql, params.size(), nullptr, values.data(), nullptr, nullptr, 0));
  check(result);
  return result;
}

bool Connection::run(const char* sql) {
  return exec(sql).ok();
}

bool Connection::run(const char* sql, const Params& params) {
  return exec(sql, params).ok();
}

bool Connection::copyIn(const char* sql, std::string_view data) {
  if (!conn_) {
    error_ = "not connected.";
    return false;
  }
  {
    Result start(PQexec(conn_, sql));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
      takeError("the server refused the rows");
      return false;
    }
  }
  constexpr std::size_t kChunk = 1 << 20;
  bool sent = true;
  for (std::size_t at = 0; sent && at < data.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - at);
    sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
  }
  if (!sent) takeError("the rows could not be sent");
  if (PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent") != 1) {
    takeError("the rows could not be sent");
    sent = false;
  }
  bool ok = sent;
  while (PGresult* raw = PQgetResult(conn_)) {
    Result result(raw);
    if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
      takeError("the server refused the rows");
      ok = false;
    }
  }
  return ok;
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

std::string RedactUrl(const std::string& url) {
  static const std::string kSchemes[] = {"postgresql://", "postgres://"};
  for (const std::string& scheme : kSchemes) {
    if (url.compare(0, scheme.size(), scheme) != 0) continue;
    std::string out = scheme;
    const std::string rest = url.substr(scheme.size());
    const std::size_t query = rest.find('?');
    std::string authority = rest.substr(0, query);
    // The user information ends at the last '@' (a password may hold '/' or '@' unescaped).
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      const std::size_t colon = authority.find(':');
      if (colon < at) authority = authority.substr(0, colon + 1) + "***" + authority.substr(at);
    }
    out += authority;
    if (query == std::string::npos) return out;
    out += '?';
    const std::string params = rest.substr(query + 1);
    std::size_t start = 0;
    while (start <= params.size()) {
      std::size_t end = params.find('&', start);
      if (end == std::string::npos) end = params.size();
      const std::string param = params.substr(start, end - start);
      if (start > 0) out += '&';
      if (param.compare(0, 9, "password=") == 0)
        out += "password=***";
      else
        out += param;
      start = end + 1;
    }
    return out;
  }
  // "key=value" form: a value is a word or a quoted string with backslash escapes.
  static const std::regex kPassword(R"((password\s*=\s*)('(?:[^'\\]|\\.)*'?|\S*))",
                                    std::regex::icase);
  return std::regex_replace(url, kPassword, "$1***");
}

}  // namespace rudu::archive::pg
