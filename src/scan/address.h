// Finding a node address zone:net/node.point in a log line's text.
#ifndef MIRSTAT_SCAN_ADDRESS_H_
#define MIRSTAT_SCAN_ADDRESS_H_

#include <string_view>

namespace mirstat {

// The leftmost-longest match in `text` of the pattern
//   [0-9]+ ":" [0-9]+ "/" [0-9]+ (X [0-9]+)?
// where X is any one byte but NUL, so "2:5020/52", "2:345/6 7" and
// "2:345/678" match whole, or the empty text when nothing matches. The
// result is a view into `text`. Linear in the length of `text`.
std::string_view findAddress(std::string_view text);

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_ADDRESS_H_
