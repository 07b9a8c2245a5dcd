// A thin RAII wrapper over libpq: a connection, its results, a transaction and COPY. Every value
// from outside travels as a query parameter, never inside the SQL text. No exceptions: every
// call says whether it worked, the server's or libpq's reason kept with the connection.
//
// Every exchange with the server has a deadline on this side: connecting, sending and waiting
// for an answer use libpq's asynchronous calls and poll, so a server (or a box in between) that
// keeps the connection up but stops answering costs at most the deadline; the connection is
// then cancelled and closed. An interrupt flag ends a wait early (a program that exits).
#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rudu::archive::pg {

// The answer to one query.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* result) : result_(result) {}
  ~Result();
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // A command that completed or a query that returned rows.
  bool ok() const;
  int rows() const { return result_ ? PQntuples(result_) : 0; }
  bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::string_view text(int row, int column) const;
  long long integer(int row, int column) const;
  double real(int row, int column) const;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_ = nullptr;
};

// Query parameters in text form; nulls where set so.
class Params {
 public:
  Params& add(std::string_view text);
  Params& add(long long value);
  Params& add(int value) { return add(static_cast<long long>(value)); }
  Params& add(double value);
  Params& addNull();
  int size() const { return static_cast<int>(values_.size()); }
  // Pointers into the values, valid while this object is unchanged.
  std::vector<const char*> pointers() const;

 private:
  std::vector<std::string> values_;
  std::vector<bool> null_;
};

// A double as PostgreSQL reads it back to the same bits (shortest exact form).
void AppendDouble(std::string& out, double value);
// Reads what AppendDouble or the server wrote; false when it is not a number.
bool ParseDouble(std::string_view text, double& value);

// How long one exchange may take.
struct Deadlines {
  int connectSeconds = 5;    // connecting and logging in
  int exchangeSeconds = 10;  // sending one statement and receiving its answer
};

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to a URL (postgresql://...) or a "key=value" connection string; libpq finds the
  // password in ~/.pgpass, PGPASSFILE or a service file. False (and error()) when it cannot
  // connect within the deadline.
  bool open(const std::string& url, Deadlines deadlines);
  bool open(const std::string& url, int timeoutSeconds) {
    return open(url, Deadlines{timeoutSeconds, timeoutSeconds});
  }
  // A flag that, once set (from any thread), ends the wait in progress: the connection closes.
  void interruptOn(const std::atomic<bool>* flag) { interrupt_ = flag; }
  const Deadlines& deadlines() const { return deadlines_; }
  void close();
  bool isOpen() const { return conn_ != nullptr; }
  // Still connected as far as libpq knows (false after the server went away).
  bool healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

  Result exec(const char* sql);
  Result exec(const char* sql, const Params& params);
  // Runs a command without results; false (and error()) when it failed.
  bool run(const char* sql);
  bool run(const char* sql, const Params& params);
  // COPY ... FROM STDIN with data in COPY's text format.
  bool copyIn(const char* sql, std::string_view data);

  // Why the last call failed: one sentence on one line, without any password.
  const std::string& error() const { return error_; }
  // The server's SQLSTATE of the last failed statement ("" when the failure was not the
  // server's answer: no connection, a deadline).
  const std::string& sqlState() const { return sqlState_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wait { Ready, TimedOut, Interrupted, Failed };
  Wait waitFor(short events, Clock::time_point deadline);
  Clock::time_point exchangeDeadline() const;
  bool send(Clock::time_point deadline);
  Result collect(Clock::time_point deadline, bool untilCopy);
  Result query(const char* sql, const Params* params);
  bool gaveUp(Wait wait);
  bool check(const Result& result);
  void takeError(const char* fallback, const PGresult* result = nullptr);
  std::string scrub(std::string text) const;

  PGconn* conn_ = nullptr;
  Deadlines deadlines_;
  const std::atomic<bool>* interrupt_ = nullptr;
  // Texts never to show (the URL as given, any password) and what stands for them.
  std::vector<std::pair<std::string, std::string>> hidden_;
  std::string shownUrl_;
  std::string error_;
  std::string sqlState_;
};

// BEGIN ... COMMIT, rolled back unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return begun_; }
  bool commit();

 private:
  Connection& connection_;
  bool begun_ = false;
  bool done_ = false;
};

// What libpq's own parser reads in a URL or connection string.
struct UrlCheck {
  bool readable = false;     // libpq can read it whole (no NUL byte cuts it short)
  bool hasPassword = false;  // it names a password in any form (userinfo, password=, ...)
};
UrlCheck CheckUrl(const std::string& url);

// A connection URL or string fit to show: as given when it holds no password; else its parts
// as libpq reads them, the password as "***"; a text libpq cannot read is not shown at all.
std::string RedactUrl(const std::string& url);

}  // namespace rudu::archive::pg
