// Numbers with their digits in groups of three: 1'234'567.
#ifndef MIRSTAT_BASE_DIGITS_H_
#define MIRSTAT_BASE_DIGITS_H_

#include <cstdint>
#include <string>

namespace mirstat {

// Put between the groups; the apostrophe from the start of the run.
extern char groupSeparator;

// `value` in decimal with groupSeparator between groups of three characters
// counted from the right. A minus sign counts as a character of the leftmost
// group, so -123456 gives -'123'456 while -1234 gives -1'234. The longest
// result is -9'223'372'036'854'775'808.
std::string groupDigits(int64_t value);

// The same with a minus sign before the groups, as text for people has it
// outside the report's columns: -123'456 where groupDigits gives -'123'456.
std::string groupSignedDigits(int64_t value);

}  // namespace mirstat

#endif  // MIRSTAT_BASE_DIGITS_H_
