// What mirstat-check prints of a verdict, as the Monitoring Plugins'
// guidelines lay a plugin's output out: one status line, "MIRSTAT STATE -
// what alerts | performance data", then a line per alert (the long output).
#ifndef MIRSTAT_CHECK_PLUGIN_TEXT_H_
#define MIRSTAT_CHECK_PLUGIN_TEXT_H_

#include <string>
#include <string_view>

#include "check/check.h"

namespace mirstat {

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
std::string_view stateName(CheckState state);

// The status line, its performance data and the long output of `verdict`.
std::string pluginText(const CheckVerdict& verdict, const CheckSettings& settings);

// "MIRSTAT UNKNOWN - REASON\n".
std::string unknownText(std::string_view reason);

}  // namespace mirstat

#endif  // MIRSTAT_CHECK_PLUGIN_TEXT_H_
