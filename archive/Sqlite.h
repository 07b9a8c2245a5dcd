// A thin RAII wrapper over the SQLite C API: a connection and prepared statements, error texts
// kept with the connection. No exceptions: every call says whether it worked.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace rudu::archive::sqlite {

class Statement;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // flags: SQLITE_OPEN_* ; false (and error()) when it cannot be opened.
  bool open(const std::string& path, int flags);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs one or more statements without results.
  bool exec(const char* sql);
  // The first column of the first row of a query as an integer; false when it failed.
  bool queryInt(const char* sql, long long& value);
  bool queryText(const char* sql, std::string& value);

  int lastCode() const { return code_; }
  // The primary result code of the last failure (SQLITE_FULL, SQLITE_CORRUPT, ...).
  int lastPrimaryCode() const { return code_ & 0xff; }
  // True when the connection cannot write (the file or its folder is read-only).
  bool readOnly() const;
  // A connection that only looks: it never checkpoints the write-ahead log into the file, nor
  // removes the log, when it closes.
  void keepLogOnClose();
  const std::string& error() const { return error_; }
  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  void fail(int code);
  sqlite3* db_ = nullptr;
  int code_ = SQLITE_OK;
  std::string error_;
};

class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }

  // Parameters are 1-based, as in SQLite.
  Statement& bind(int index, long long value);
  Statement& bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bindNull(int index);
  Statement& bindBlob(int index, const void* data, std::size_t size);

  // SQLITE_ROW, SQLITE_DONE or an error code (kept in the database's error()).
  int step();
  // Runs a statement without results: true when it completed.
  bool run() { return step() == SQLITE_DONE; }
  void reset();

  long long columnInt(int index) const;
  double columnDouble(int index) const;
  std::string columnText(int index) const;
  const void* columnBlob(int index) const;
  int columnBytes(int index) const;
  int columnType(int index) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool bindFailed_ = false;
};

// BEGIN IMMEDIATE (a writer) or BEGIN (a reader) ... COMMIT, rolled back unless commit()
// succeeded.
class Transaction {
 public:
  explicit Transaction(Database& db, bool write = true);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool ok() const { return begun_; }
  bool commit();

 private:
  Database& db_;
  bool begun_ = false;
  bool done_ = false;
};

}  // namespace rudu::archive::sqlite
