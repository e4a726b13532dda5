// mirstat-export's morning report: the traffic as plain text for a
// terminal or the body of a mail, headline first.
//
//   2026-12-22..2026-12-28: 15 msgs (5.5 KiB) tossed, 5.0 KiB sent, ...
//
//   By day
//   ------
//   Day         Msgs     Size     Sent  Received
//   2026-12-22    12  3.4 KiB  4.0 KiB   2.0 KiB  ####################
//
// Sections have titles underlined with "-"; one with nothing to show says
// "none". Names are shown as the report's `names` say (appendNameShown):
// ASCII with escapes, or with --charset in UTF-8. Lines stay within
// kTextWidth characters but where a name pushes them past (names are cut
// at kLongestShownName characters, an escape counting as its four), and so
// within mail's 998 bytes. The bytes depend on the input alone.
#ifndef MIRSTAT_WRITERS_TEXT_H_
#define MIRSTAT_WRITERS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"
#include "model/model.h"

namespace mirstat {

inline constexpr size_t kTextWidth = 78;

// The first line, which a mail's subject may take as it is:
//   SPAN: N msgs (B) tossed, B sent, B received, A areas, N nodes[, Q quiet]
// SPAN is a day, FIRST..LAST, or "no dates"; ", Q quiet" only when Q > 0;
// a count of 1 takes the singular ("1 msg", "1 area", "1 node").
std::string textHeadline(const Headline& headline);

// Lays out a report of kind kText, pulling its periods.
void writeText(Report& report, OutStream& out);

// Bytes as traffic tools print them: "1023 B", then in the largest of KiB
// to EiB in which the value is at least 1, with one decimal rounded half
// up ("1.0 KiB"; a value that rounds to 1024.0 takes the next unit);
// negatives with "-".
std::string byteUnits(int64_t bytes);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_TEXT_H_
