// mirstat-export's page: the traffic as one self-contained HTML5 document,
// with stacked bar charts drawn as inline SVG, what changed against the
// period before, and the whole tables. It holds no script, no event handler,
// no link and nothing from outside, so that it opens from a file or a mail.
#ifndef MIRSTAT_WRITERS_HTML_H_
#define MIRSTAT_WRITERS_HTML_H_

#include <string>
#include <string_view>

#include "base/output.h"
#include "model/model.h"

namespace mirstat {

// Lays out a report of kind kPage, pulling its periods: the heading, the
// totals, the charts of the dated periods (a bar each; the undated one is
// summed under them) with the report's top keys as segments and the rest as
// "others", what changed, and the whole tables, which are never shortened.
void writeHtml(Report& report, OutStream& out);

// A name from a log (or a path) on the page, in its two contexts: shown as
// `names` say (appendNameShown: a name that is valid UTF-8 as text, the
// others decoded from --charset or as \xHH, a backslash as \\), markup
// characters as references. In element text each run of escapes stands in
// a span of class "x"; in text that cannot hold markup (a <title>, an SVG
// <text>) they are plain.
void appendHtmlText(std::string& html, std::string_view bytes, const NameShowing& names);
void appendPlainText(std::string& html, std::string_view bytes, const NameShowing& names);

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_HTML_H_
