// The history's thin layer over SQLite: prepared statements that finalize
// with their scope, every value bound (never SQL made from data), and the
// columns read back as the history stores them.
#ifndef MIRSTAT_HISTORY_SQLITE_H_
#define MIRSTAT_HISTORY_SQLITE_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "history/history.h"
#include "input/input.h"

namespace mirstat::db {

// A prepared statement, finalized with its scope.
struct Statement {
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
  sqlite3_stmt* stmt = nullptr;
};

std::string errorOf(const History& history);
bool prepare(History& history, const char* sql, Statement* statement, std::string* failure);
bool execute(History& history, const char* sql, std::string* failure);

// A zero-length blob is a blob, not NULL: the empty address is a key.
void bindBytes(Statement& statement, int index, std::string_view bytes);
void bindInteger(Statement& statement, int index, int64_t value);
// 16 bytes, high word first, each big-endian.
void bindDigest(Statement& statement, int index, Digest digest);
// A day's text "YYYY-MM-DD", or NULL for the lines without a date.
void bindDay(Statement& statement, int index, uint32_t stamp);

std::string_view columnBytes(Statement& statement, int index);
int64_t columnInteger(Statement& statement, int index);
bool columnIsNull(Statement& statement, int index);
Digest columnDigest(Statement& statement, int index);
// The stamp of a day column: kUndatedStamp for NULL. False when it holds
// anything but a day.
bool columnStamp(Statement& statement, int index, uint32_t* stamp);

// Steps a statement that returns no row (or whose row is not wanted), and
// resets it.
bool run(History& history, Statement& statement, std::string* failure);
// One step: `*row` true on a row, false when done; false with `*failure`
// set when the step failed.
bool step(History& history, Statement& statement, bool* row, std::string* failure);
// The first column of the first row, or 0 when there is none.
bool queryInteger(History& history, const char* sql, int64_t* value, std::string* failure);

// Rows inserted kBulkRows at a time: one statement of that many rows
// (`head` then "(?, ?, ...), ..." with `columns` parameters a row, and
// `tail` after them), since a statement's own cost outweighs a row's. Row
// r's column c is parameter r * columns + c + 1.
inline constexpr int kBulkRows = 64;
bool prepareBulk(History& history, const char* head, int columns, const char* tail, Statement* statement,
                 std::string* failure);

}  // namespace mirstat::db

#endif  // MIRSTAT_HISTORY_SQLITE_H_
