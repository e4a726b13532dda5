#include "history/sqlite.h"

#include <cerrno>
#include <cstring>

#include "base/quote.h"
#include "days/dates.h"

namespace mirstat::db {

std::string errorOf(const History& history) {
  // A journal that cannot be made beside the file: SQLite says only that
  // the database is read-only or cannot be opened; the folder says why.
  const int code = sqlite3_extended_errcode(history.db);
  int systemError = sqlite3_system_errno(history.db);
  if (code == SQLITE_READONLY_DIRECTORY && systemError == 0) systemError = EACCES;
  if ((code == SQLITE_READONLY_DIRECTORY || (code & 0xff) == SQLITE_CANTOPEN) && systemError != 0 &&
      !history.fileName.empty()) {
    const size_t slash = history.fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : history.fileName.substr(0, slash);
    return "cannot make its journal in " + quoteName(folder) + ": " + std::strerror(systemError);
  }
  return sqlite3_errmsg(history.db);
}

bool prepare(History& history, const char* sql, Statement* statement, std::string* failure) {
  if (sqlite3_prepare_v2(history.db, sql, -1, &statement->stmt, nullptr) == SQLITE_OK) return true;
  *failure = errorOf(history);
  return false;
}

bool execute(History& history, const char* sql, std::string* failure) {
  if (sqlite3_exec(history.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *failure = errorOf(history);
  return false;
}

void bindBytes(Statement& statement, int index, std::string_view bytes) {
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(statement.stmt, index, 0);
  } else {
    sqlite3_bind_blob(statement.stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
}

void bindInteger(Statement& statement, int index, int64_t value) {
  sqlite3_bind_int64(statement.stmt, index, static_cast<sqlite3_int64>(value));
}

void bindDigest(Statement& statement, int index, Digest digest) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(digest.high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<unsigned char>(digest.low >> (56 - 8 * i));
  }
  sqlite3_bind_blob(statement.stmt, index, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

void bindDay(Statement& statement, int index, uint32_t stamp) {
  if (stamp == kUndatedStamp) {
    sqlite3_bind_null(statement.stmt, index);
    return;
  }
  const std::string name = dayName(dayOfStamp(stamp));
  sqlite3_bind_text(statement.stmt, index, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

std::string_view columnBytes(Statement& statement, int index) {
  const void* data = sqlite3_column_blob(statement.stmt, index);
  const int size = sqlite3_column_bytes(statement.stmt, index);
  if (data == nullptr || size <= 0) return std::string_view();
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}

int64_t columnInteger(Statement& statement, int index) {
  return static_cast<int64_t>(sqlite3_column_int64(statement.stmt, index));
}

bool columnIsNull(Statement& statement, int index) {
  return sqlite3_column_type(statement.stmt, index) == SQLITE_NULL;
}

Digest columnDigest(Statement& statement, int index) {
  std::string_view bytes = columnBytes(statement, index);
  Digest digest;
  if (bytes.size() != 16) return digest;
  for (int i = 0; i < 8; ++i) {
    digest.high = digest.high << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    digest.low = digest.low << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(8 + i)]);
  }
  return digest;
}

namespace {

// A day's stamp from its text "YYYY-MM-DD"; false for any other text.
bool stampOfText(std::string_view text, uint32_t* stamp) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  auto number = [&](size_t from, size_t count, int* value) {
    *value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      *value = *value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year, month, day;
  if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day)) return false;
  if (year < kFirstYear || !isCalendarDay(year, month, day)) return false;
  *stamp = stampOfDay(dayOf(year, month, day));
  return true;
}

}  // namespace

bool columnStamp(Statement& statement, int index, uint32_t* stamp) {
  if (columnIsNull(statement, index)) {
    *stamp = kUndatedStamp;
    return true;
  }
  const unsigned char* text = sqlite3_column_text(statement.stmt, index);
  const int size = sqlite3_column_bytes(statement.stmt, index);
  if (text == nullptr) return false;
  return stampOfText(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)), stamp);
}

bool run(History& history, Statement& statement, std::string* failure) {
  const int status = sqlite3_step(statement.stmt);
  sqlite3_reset(statement.stmt);
  if (status == SQLITE_DONE || status == SQLITE_ROW) return true;
  *failure = errorOf(history);
  return false;
}

bool step(History& history, Statement& statement, bool* row, std::string* failure) {
  const int status = sqlite3_step(statement.stmt);
  if (status == SQLITE_ROW || status == SQLITE_DONE) {
    *row = status == SQLITE_ROW;
    return true;
  }
  *failure = errorOf(history);
  return false;
}

bool queryInteger(History& history, const char* sql, int64_t* value, std::string* failure) {
  Statement statement;
  if (!prepare(history, sql, &statement, failure)) return false;
  bool row = false;
  if (!step(history, statement, &row, failure)) return false;
  *value = row ? columnInteger(statement, 0) : 0;
  return true;
}

bool prepareBulk(History& history, const char* head, int columns, const char* tail, Statement* statement,
                 std::string* failure) {
  std::string row = "(?";
  for (int c = 1; c < columns; ++c) row += ", ?";
  row += ")";
  std::string sql = head;
  for (int r = 0; r < kBulkRows; ++r) sql += (r == 0 ? " " : ", ") + row;
  sql += tail;
  return prepare(history, sql.c_str(), statement, failure);
}

}  // namespace mirstat::db
