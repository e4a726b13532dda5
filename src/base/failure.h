// What went wrong, as a value that a function returns: a kind that the
// caller decides on, the part of the run that failed (which input, and so
// whether the run may go on), and the text that the user reads. The caller
// never looks into the text; the mains put it after "FILE: " as it is.
#ifndef MIRSTAT_BASE_FAILURE_H_
#define MIRSTAT_BASE_FAILURE_H_

#include <string>
#include <utility>

namespace mirstat {

enum class FailureKind {
  kNone,
  kSystem,      // a call failed: the text is the system's error text
  kData,        // the bytes are not what they must be (corrupt compressed data, a log that shrank)
  kCompressor,  // data of a format or compressor that is not read here (xz, an ARJ archive)
  kDatabase,    // a database call failed: the text is the database's own
  kRefused,     // the run may not do it (write a history opened read-only, say)
  kRepeated,    // the same input given again: passed over, no fault of the run
  kUsage,       // the command line asks for what cannot be (the output is also an input)
};

// Where it happened. A log's failure passes that log over; the history's
// or the output's ends the run.
enum class FailedPart { kNone, kLog, kHistory, kOutput };

struct Failure {
  FailureKind kind = FailureKind::kNone;
  FailedPart part = FailedPart::kNone;
  std::string text;

  bool ok() const { return kind == FailureKind::kNone; }
  bool endsRun() const { return part == FailedPart::kHistory || part == FailedPart::kOutput; }
};

// The failure of a call that set errno to `error`: read errno right after
// that call and pass it here.
Failure systemFailure(int error);

inline Failure failureOf(FailureKind kind, std::string text) {
  return Failure{kind, FailedPart::kNone, std::move(text)};
}

// `failure` said of `part`; a success stays one.
inline Failure failedIn(FailedPart part, Failure failure) {
  if (!failure.ok()) failure.part = part;
  return failure;
}

}  // namespace mirstat

#endif  // MIRSTAT_BASE_FAILURE_H_
