/*
 * Owns SQLite connections, prepared statements and transactions, and turns SQLite's result codes
 * into a bool or a code, with the reason kept on the connection. Statements and transactions refer
 * to their Database object, so it must outlive them and must not be moved from while they exist. A
 * failed bind is remembered and surfaces at the next step(), which lets bind calls be chained
 * unchecked. Connections are opened without SQLite's own mutex, so the caller must keep two
 * threads from using one at the same time.
 */
#include "archive/Sqlite.h"

#include <utility>

namespace rudu::archive::sqlite {

Database::~Database() {
  close();
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), code_(other.code_), error_(std::move(other.error_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    code_ = other.code_;
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Database::open(const std::string& path, int flags) {
  close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand back a handle even when the open failed; its message is copied first, because
  // closing the handle frees it.
  if (rc != SQLITE_OK) {
    code_ = rc;
    error_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close(db);
    return false;
  }
  db_ = db;
  // Codes now carry detail above the low byte, which lastPrimaryCode() masks off: 266, a failed
  // read, becomes 10, SQLITE_IOERR.
  sqlite3_extended_result_codes(db_, 1);
  code_ = SQLITE_OK;
  error_.clear();
  return true;
}

void Database::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool Database::readOnly() const {
  return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

void Database::keepLogOnClose() {
  if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Database::fail(int code) {
  code_ = code;
  error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
}

bool Database::exec(const char* sql) {
  if (!db_) return false;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    fail(rc);
    return false;
  }
  return true;
}

bool Database::queryInt(const char* sql, long long& value) {
  Statement s(*this, sql);
  if (!s.ok() || s.step() != SQLITE_ROW) return false;
  value = s.columnInt(0);
  return true;
}

bool Database::queryText(const char* sql, std::string& value) {
  Statement s(*this, sql);
  if (!s.ok() || s.step() != SQLITE_ROW) return false;
  value = s.columnText(0);
  return true;
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
  if (!db.db_) return;
  const int rc = sqlite3_prepare_v2(db.db_, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    db.fail(rc);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, long long value) {
  if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  if (stmt_ && sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) != SQLITE_OK)
    bindFailed_ = true;
  return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL, so an empty blob gets a non-null pointer and is stored as a
  // blob of length zero.
  if (stmt_ &&
      sqlite3_bind_blob64(stmt_, index, size ? data : "", size, SQLITE_TRANSIENT) != SQLITE_OK)
    bindFailed_ = true;
  return *this;
}

int Statement::step() {
  if (!stmt_) return SQLITE_MISUSE;
  if (bindFailed_) {
    db_.fail(SQLITE_RANGE);
    return SQLITE_RANGE;
  }
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.fail(rc);
  return rc;
}

void Statement::reset() {
  if (!stmt_) return;
  // SQLite refuses new bindings on a statement that has been stepped and not reset; a reset alone
  // keeps the old values, hence the clearing.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bindFailed_ = false;
}

long long Statement::columnInt(int index) const {
  return sqlite3_column_int64(stmt_, index);
}

double Statement::columnDouble(int index) const {
  return sqlite3_column_double(stmt_, index);
}

std::string Statement::columnText(int index) const {
  // The text is fetched before its length, so that the byte count is that of the UTF-8 form; a
  // NULL column becomes an empty string.
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  const int n = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n))
              : std::string();
}

const void* Statement::columnBlob(int index) const {
  return sqlite3_column_blob(stmt_, index);
}

int Statement::columnBytes(int index) const {
  return sqlite3_column_bytes(stmt_, index);
}

int Statement::columnType(int index) const {
  return sqlite3_column_type(stmt_, index);
}

Transaction::Transaction(Database& db, bool write) : db_(db) {
  begun_ = db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // Bypasses Database::exec so that a failing rollback cannot replace the code and text of the
  // error that led here. A failed COMMIT leaves done_ false and so ends here too.
  if (begun_ && !done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Transaction::commit() {
  if (!begun_ || done_) return false;
  done_ = db_.exec("COMMIT");
  return done_;
}

}  // namespace rudu::archive::sqlite
