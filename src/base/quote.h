// Names and values in mirstat-export's messages, quoted as GNU tools quote
// them, so that a file name holding a newline or an escape sequence cannot
// write on the user's terminal.
#ifndef MIRSTAT_BASE_QUOTE_H_
#define MIRSTAT_BASE_QUOTE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mirstat {

// A file name as a message shows it: as it is when it holds no control byte
// (0x00 to 0x1F, 0x7F), else quoted for the shell with the control bytes
// escaped: 'a'$'\n''b', ''$'\033''[31m'. Bytes from 0x80 on are left as they
// are: names have no character set.
std::string quoteName(std::string_view name);

// A value from the command line, always in quotes: 'xml', or as quoteName
// quotes it when it holds a control byte.
std::string quoteValue(std::string_view value);

// A word that a shell reads as it stands: as it is where the shell takes it
// so (tosser.log.2), else quoted: 'my log', "it's", 'a'$'\n''b'.
std::string quoteForShell(std::string_view word);

// A name from a log as a terminal or a mail may show it, on one line,
// appended to `text`: printable ASCII as it is, a backslash as \\, every
// other byte as \xHH in upper-case hex, so that a log cannot move the
// cursor or ring a bell, and two different names never look alike. Past
// kLongestShownName bytes as escaped it is cut, between escapes, and ends
// in "...". The bytes in `alsoEscaped` are written as \xHH too.
inline constexpr size_t kLongestShownName = 200;
void appendShownName(std::string& text, std::string_view name, std::string_view alsoEscaped = {});

}  // namespace mirstat

#endif  // MIRSTAT_BASE_QUOTE_H_
