// A log's new part scanned, with the pieces counted before passed over:
// the pieces' deduplication.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "history/recording.h"
#include "history/sqlite.h"
#include "history/stored.h"

namespace mirstat::db {

namespace {

bool ordered(Digest x, Digest y) { return x.high != y.high ? x.high < y.high : x.low < y.low; }

// Adds [span.from, span.to) to ascending spans, joined with the last one
// where they meet.
void addSpan(std::vector<ByteRange>& spans, ByteRange span) {
  if (span.from >= span.to) return;
  if (!spans.empty() && spans.back().to == span.from) {
    spans.back().to = span.to;
  } else {
    spans.push_back(span);
  }
}

// Where a log parts from bytes counted before (a tail, a slice, a join, a
// log cut and written on), the pieces on either side of the parting are
// new to the history but may hold lines that it counted: their bytes in
// the new part are the most that the part can count twice. Pieces come in
// the log's order, the finished lines after the last one at the end.
struct Partings {
  bool afterKnown = false;  // the last piece met was known
  uint64_t pending = 0;     // the bytes of the last one when new, not yet taken
  uint64_t bytes = 0;
};

// Meets the next piece, of which `bytes` lie in the new part.
void meetPiece(Partings& partings, bool known, uint64_t bytes) {
  if (bytes == 0) return;
  if (known) {
    partings.bytes += partings.pending;
    partings.pending = 0;
  } else if (partings.afterKnown) {
    partings.bytes += bytes;
  } else {
    partings.pending = bytes;
  }
  partings.afterKnown = known;
}

// The bytes of [offset, offset + length) from `from` on.
uint64_t bytesFrom(uint64_t offset, uint64_t length, uint64_t from) {
  const uint64_t end = offset + length;
  return end > from ? end - std::max(offset, from) : 0;
}

// The pieces of a log, looked up in batches in the order of their digests,
// which keeps the table's pages in the cache; the first of equal pieces is
// the new one. Pieces go in kBulkRows at a time, and the statement returns
// those that were new; a statement's last rows are filled up with its last
// digest, which then adds nothing.
struct PieceLookup {
  History* history = nullptr;
  uint64_t from = 0;  // where the new part begins: no span before it is skipped
  Statement insertPieces;
  std::vector<Piece> batch;
  std::vector<size_t> byDigest;
  std::vector<char> known;
  std::vector<Digest> inserted;
  std::vector<ByteRange> skipped;  // the lines of known pieces
  Partings partings;
};

constexpr size_t kBatch = size_t{1} << 14;

// Inserts the pieces byDigest[first..last], marking those that were new.
Failure insertRows(PieceLookup& lookup, size_t first, size_t last) {
  for (size_t r = 0; r < kBulkRows; ++r) {
    bindDigest(lookup.insertPieces, static_cast<int>(r) + 1,
               lookup.batch[lookup.byDigest[std::min(first + r, last)]].digest);
  }
  lookup.inserted.clear();
  bool row = false;
  bool stepped;
  std::string text;
  while ((stepped = step(*lookup.history, lookup.insertPieces, &row, &text)) && row)
    lookup.inserted.push_back(columnDigest(lookup.insertPieces, 0));
  sqlite3_reset(lookup.insertPieces.stmt);
  if (!stepped) return historyFailure(text);
  std::sort(lookup.inserted.begin(), lookup.inserted.end(), ordered);
  size_t next = 0;
  for (size_t r = first; r <= last; ++r) {
    const Digest digest = lookup.batch[lookup.byDigest[r]].digest;
    while (next < lookup.inserted.size() && ordered(lookup.inserted[next], digest)) ++next;
    if (next < lookup.inserted.size() && lookup.inserted[next] == digest) {
      lookup.known[lookup.byDigest[r]] = 0;
      ++next;
    }
  }
  return Failure();
}

// Looks the batch up: the lines of its known pieces are to be skipped.
Failure lookUp(PieceLookup& lookup) {
  const std::vector<Piece>& batch = lookup.batch;
  lookup.byDigest.resize(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) lookup.byDigest[i] = i;
  std::sort(lookup.byDigest.begin(), lookup.byDigest.end(), [&](size_t a, size_t b) {
    const Digest& x = batch[a].digest;
    const Digest& y = batch[b].digest;
    return x != y ? ordered(x, y) : a < b;
  });
  lookup.known.assign(batch.size(), 1);
  for (size_t first = 0; first < lookup.byDigest.size(); first += kBulkRows) {
    const size_t last = std::min(lookup.byDigest.size(), first + kBulkRows) - 1;
    if (Failure inserted = insertRows(lookup, first, last); !inserted.ok()) return inserted;
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    const Piece& piece = batch[i];
    meetPiece(lookup.partings, lookup.known[i] != 0, bytesFrom(piece.offset, piece.length, lookup.from));
    if (!lookup.known[i]) continue;
    addSpan(lookup.skipped, ByteRange{std::max(piece.offset, lookup.from), piece.offset + piece.length});
  }
  lookup.batch.clear();
  return Failure();
}

// The finished lines after the last piece, passed over when they are those
// of a log counted before.
Failure skipKnownTail(History& history, const PieceEnd& end, PieceLookup& lookup) {
  bool known = false;
  std::string text;
  if (!knownTail(history, end.tailLength, end.tail, &known, &text)) return historyFailure(text);
  meetPiece(lookup.partings, known, bytesFrom(end.unfinishedFrom, end.tailLength, lookup.from));
  if (known) {
    addSpan(lookup.skipped,
            ByteRange{std::max(end.unfinishedFrom, lookup.from), end.unfinishedFrom + end.tailLength});
  }
  return Failure();
}

}  // namespace

Failure scanNewPart(History& history, LogSource& source, uint64_t from, uint64_t piecesStart,
                    const DateFormat& dates, NewPart* part) {
  PieceLookup lookup;
  lookup.history = &history;
  lookup.from = from;
  std::string text;
  if (!prepareBulk(history, "INSERT OR IGNORE INTO pieces (digest) VALUES", 1, " RETURNING digest",
                   &lookup.insertPieces, &text)) {
    return historyFailure(text);
  }
  const PieceTaker take = [&](const std::vector<Piece>& pieces) {
    lookup.batch.insert(lookup.batch.end(), pieces.begin(), pieces.end());
    return lookup.batch.size() < kBatch ? Failure() : lookUp(lookup);
  };
  // The log is scanned while it is cut, as if no piece were known: a log
  // that holds known pieces, the rarer case, is scanned again past them.
  part->parts = std::make_unique<ScannedParts>(dates);
  Failure failure =
      scanAndCutFrom(source, from, piecesStart, part->parts->finishedTarget(),
                     part->parts->unfinishedTarget(), &part->counts, &part->scanned, take, &part->pieces);
  if (failure.ok()) failure = lookUp(lookup);
  if (failure.ok()) failure = skipKnownTail(history, part->pieces, lookup);
  if (!failure.ok())
    return failure.part == FailedPart::kHistory ? failure : failedIn(FailedPart::kLog, failure);
  part->skipped = std::move(lookup.skipped);
  part->recountable = lookup.partings.bytes;
  if (part->skipped.empty()) return Failure();
  part->parts = std::make_unique<ScannedParts>(dates);
  part->counts = ScanCounts();
  return failedIn(FailedPart::kLog, scanFrom(source, from, part->skipped, part->parts->finishedTarget(),
                                             part->parts->unfinishedTarget(), &part->counts, &part->scanned));
}

bool holdsTraffic(const NewPart& part) {
  const ScannedParts& parts = *part.parts;
  return !parts.finished.echoDays.entries.empty() || !parts.finished.nodeDays.entries.empty() ||
         !parts.unfinished.echoDays.entries.empty() || !parts.unfinished.nodeDays.entries.empty();
}

}  // namespace mirstat::db
