/*
 * Turns an errno value into a kSystem failure holding strerror's text.
 */
#include "base/failure.h"

#include <cstring>

namespace mirstat {

Failure systemFailure(int error) { return failureOf(FailureKind::kSystem, std::strerror(error)); }

}  // namespace mirstat
