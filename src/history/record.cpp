// Recording the logs of a run: each opened first, then taken in an order of
// their own, each one identified, its new part scanned and stored inside a
// savepoint of its own.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "history/history.h"
#include "history/recording.h"
#include "history/sqlite.h"
#include "history/stored.h"

namespace mirstat {

using namespace db;

namespace {

Failure readOnlyFailure() {
  return failedIn(FailedPart::kHistory, failureOf(FailureKind::kRefused, sqlite3_errstr(SQLITE_READONLY)));
}

// Opens a log and tells what needs no reading of it: a compressed file
// counted to its end, an empty log.
Failure openRunLog(History& history, RunLog& log, int fd, LogRecorded* result) {
  // A pipe cannot be read again from an offset: what it holds is copied to
  // a temporary file first, which is then the log.
  struct stat info;
  if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    if (Failure copying = copyToTemporaryFile(fd, &log.copy); !copying.ok())
      return failedIn(FailedPart::kLog, copying);
    fd = log.copy.get();
  }
  if (Failure opening = openLogSource(fd, &log.source); !opening.ok())
    return failedIn(FailedPart::kLog, opening);
  // A compressed file read to its end before is passed over uninflated.
  if (log.source.compressed && !history.empty && history.version >= 2) {
    int64_t id = 0;
    std::string text;
    if (!findCompressed(history, log.source, &id, &text)) return historyFailure(text);
    if (id != 0) {
      result->recorded.kind = RecordedLog::Kind::kNothingNew;
      result->recorded.knownAs = id;
      return Failure();
    }
  }
  if (Failure head = readLogHead(log.source); !head.ok()) return failedIn(FailedPart::kLog, head);
  // Nothing to count in an empty log, nor anything to know it by.
  if (log.source.lengthKnown && log.source.length == 0) {
    result->recorded.kind = RecordedLog::Kind::kNothingNew;
    return Failure();
  }
  // A file read only, that holds nothing yet: everything would be new.
  if (history.empty) return readOnlyFailure();
  log.headDigest = digestOf(log.source.head);
  log.ready = true;
  return Failure();
}

// The order in which a run records its logs, whatever the order given:
// compressed files first, then by size (a log that begins with another is
// not shorter), by their first bytes, by path.
bool recordsBefore(const RunLog* a, const RunLog* b) {
  if (a->source.compressed != b->source.compressed) return a->source.compressed;
  if (a->source.fileSize != b->source.fileSize) return a->source.fileSize < b->source.fileSize;
  if (a->headDigest != b->headDigest) {
    return a->headDigest.high != b->headDigest.high ? a->headDigest.high < b->headDigest.high
                                                    : a->headDigest.low < b->headDigest.low;
  }
  return *a->path < *b->path;
}

// A log with nothing new, or a copy of one counted before: once the run
// has recorded all its logs, it is said to be counted as the one that
// added to that log in this run, if any. What was read to tell it is
// remembered, unless the file can only be read: a compressed file, so that
// the next run passes it over without inflating it; the end of the
// beginning of a longer log, so that it is known when given alone.
Failure passOver(History& history, const RunLog& log, const Identity& identity, RecordedLog* recorded) {
  recorded->kind = RecordedLog::Kind::kNothingNew;
  recorded->knownAs = identity.knownAs;
  if (history.readOnly) return Failure();
  if (identity.kind == Identity::Kind::kBeginning)
    return addPoint(history, identity.knownAs, log.source.fileSize, log.source.head, identity.end);
  return log.source.compressed ? rememberCompressed(history, log.source, identity.knownAs) : Failure();
}

// What became of a log whose new part was stored: nothing new when all it
// held past where it was counted to was passed over.
RecordedLog::Kind kindOf(const NewPart& part, const Identity& identity) {
  const uint64_t from = newPartFrom(identity);
  uint64_t skippedBytes = 0;
  for (const ByteRange& span : part.skipped) skippedBytes += span.to - span.from;
  const ResumedScan& scanned = part.scanned;
  const bool added = scanned.unfinishedFrom - from > skippedBytes ||
                     (scanned.length > scanned.unfinishedFrom &&
                      (!identity.matched || scanned.length != static_cast<uint64_t>(identity.match.length)));
  return !added             ? RecordedLog::Kind::kNothingNew
         : identity.matched ? RecordedLog::Kind::kGrown
                            : RecordedLog::Kind::kNew;
}

// Records one log of the run; `later` are the run's logs still to come.
Failure recordRunLog(History& history, RunLog& log, const std::vector<RunLog*>& later,
                     const DateFormat& dates, LogRecorded* result) {
  Identity identity;
  if (Failure identified = identify(history, log, later, &identity); !identified.ok()) return identified;
  if (identity.kind != Identity::Kind::kUnknown) return passOver(history, log, identity, &result->recorded);
  if (history.readOnly) return readOnlyFailure();

  NewPart part;
  Failure failure =
      scanNewPart(history, log.source, newPartFrom(identity), newPiecesFrom(identity), dates, &part);
  if (!failure.ok()) return failure;
  result->counts.lines += part.counts.lines;
  result->counts.recorded += part.counts.recorded;
  killPoint("scan");

  int64_t id = identity.matched ? identity.match.id : 0;
  if (failure = storeNewPart(history, *log.path, log.source, part, identity.match, &id); !failure.ok())
    return failure;
  // A copy is said to be counted already only when what it holds counted:
  // new logs that hold only their banner are no copies of each other.
  if (holdsTraffic(part)) history.countedBy.emplace(id, *log.path);
  result->recorded.kind = kindOf(part, identity);
  result->recorded.recountedBytes = part.recountable;
  return Failure();
}

// Records each log of `order` inside a savepoint: what a log that fails had
// written is taken back. The history's failure ends the run.
Failure recordInOrder(History& history, const std::vector<RunLog*>& order, const DateFormat& dates,
                      std::vector<LogRecorded>* results) {
  std::string text;
  for (size_t i = 0; i < order.size(); ++i) {
    RunLog& log = *order[i];
    LogRecorded& result = (*results)[log.index];
    if (!execute(history, "SAVEPOINT log", &text)) return historyFailure(text);
    const std::vector<RunLog*> later(order.begin() + static_cast<long>(i) + 1, order.end());
    result.failure = recordRunLog(history, log, later, dates, &result);
    if (result.failure.endsRun()) return result.failure;
    if (!result.failure.ok()) {
      result.recorded = RecordedLog();
      if (!execute(history, "ROLLBACK TO log", &text)) return historyFailure(text);
    }
    if (!execute(history, "RELEASE log", &text)) return historyFailure(text);
  }
  return Failure();
}

}  // namespace

Failure recordLogs(History& history, const std::vector<LogToRecord>& logs, const DateFormat& dates,
                   std::vector<LogRecorded>* results) {
  results->assign(logs.size(), LogRecorded());
  std::vector<std::unique_ptr<RunLog>> open(logs.size());
  std::vector<RunLog*> order;
  for (size_t i = 0; i < logs.size(); ++i) {
    open[i] = std::make_unique<RunLog>();
    RunLog& log = *open[i];
    log.index = i;
    log.path = &logs[i].path;
    LogRecorded& result = (*results)[i];
    result.failure = openRunLog(history, log, logs[i].fd, &result);
    if (result.failure.endsRun()) return result.failure;
    if (log.ready) order.push_back(&log);
  }
  std::sort(order.begin(), order.end(), recordsBefore);
  if (Failure recorded = recordInOrder(history, order, dates, results); !recorded.ok()) return recorded;
  for (size_t i = 0; i < logs.size(); ++i) {
    RecordedLog& recorded = (*results)[i].recorded;
    auto counted = history.countedBy.find(recorded.knownAs);
    if (recorded.knownAs != 0 && counted != history.countedBy.end() && counted->second != logs[i].path)
      recorded.countedAs = counted->second;
  }
  return Failure();
}

Failure recordLog(History& history, const std::string& path, int fd, const DateFormat& dates,
                  ScanCounts* counts, RecordedLog* recorded) {
  std::vector<LogRecorded> results;
  if (Failure failure = recordLogs(history, {LogToRecord{path, fd}}, dates, &results); !failure.ok())
    return failure;
  LogRecorded& result = results.front();
  *recorded = result.recorded;
  if (counts != nullptr) {
    counts->lines += result.counts.lines;
    counts->recorded += result.counts.recorded;
  }
  return result.failure;
}

}  // namespace mirstat
