// The marker texts by which the scanner knows the tosser's log lines. A line
// is a 20-byte leading field (date and time), an optional "[nn] " tag, then
// the body:
//
//   22.12.2026 16:19:27 [01] Sent to 2:5020/1234.0 - 4096 bytes
//   22.12.2026 16:19:27 RU.FIDO: toss - 12 (3456 bytes)
//   22.12.2026 16:19:27 RU.FIDO: sent - 12 (3456 bytes)
//   22.12.2026 16:19:27 [Inbound] (2048 bytes from 2:5020/1234.0)
#ifndef MIRSTAT_SCAN_MARKERS_H_
#define MIRSTAT_SCAN_MARKERS_H_

#include <cstddef>
#include <string_view>

namespace mirstat {

inline constexpr size_t kLeadingFieldLength = 20;

// A tag is four bytes ending in "]" plus the byte after them (a blank).
inline constexpr char kTagEnd = ']';
inline constexpr size_t kTagEndIndex = 3;
inline constexpr size_t kTagLength = 5;

// Node-sent: "Sent to ADDRESS ... - COUNT bytes".
inline constexpr std::string_view kSentTo = "Sent to";
inline constexpr char kCountDash = '-';
inline constexpr std::string_view kBytes = "bytes";

// Echo-sent: "AREA: sent - ..." records nothing but hides a toss marker.
inline constexpr std::string_view kEchoSent = ": sent -";

// Toss: "AREA: toss - MSGS (SIZE ...)".
inline constexpr std::string_view kToss = ": toss -";
inline constexpr std::string_view kNetmail = "NETMAIL";
inline constexpr char kOpenParen = '(';

// Node-received: "[Inbound] (COUNT ... ADDRESS ...)".
inline constexpr std::string_view kInbound = "[Inbound]";

}  // namespace mirstat

#endif  // MIRSTAT_SCAN_MARKERS_H_
