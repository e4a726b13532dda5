// The page's style sheet: the palette, light and dark schemes, narrow
// screens and print. Every colour the charts use is set here.
#ifndef MIRSTAT_WRITERS_PAGE_STYLE_H_
#define MIRSTAT_WRITERS_PAGE_STYLE_H_

#include <cstddef>
#include <string_view>

namespace mirstat {

// Paul Tol's muted scheme, ordered so that a dark colour stands between
// two light ones; keys past its length get the same colours hatched. On
// the dark background its two darkest colours are lightened, to stand out
// from it as well as the others do (3:1 at least).
inline constexpr size_t kPaletteSize = 9;

inline constexpr std::string_view kPageStyle =
    ":root{color-scheme:light dark;--bg:#ffffff;--fg:#1a1a1a;--muted:#595959;--line:#d0d0d0;"
    "--c0:#332288;--c1:#DDCC77;--c2:#117733;--c3:#CC6677;--c4:#88CCEE;--c5:#882255;--c6:#44AA99;"
    "--c7:#999933;--c8:#AA4499;--co:#BBBBBB}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#1b1b1f;--fg:#e8e8e8;--muted:#a8a8a8;--line:#4a4a4a;"
    "--c0:#7766DD;--c5:#B04080}}\n"
    "@media print{:root{color-scheme:light;--bg:#ffffff;--fg:#000000;--muted:#404040;--line:#c0c0c0}"
    "*{print-color-adjust:exact;-webkit-print-color-adjust:exact}figure,tr{break-inside:avoid}"
    ".chart{overflow:visible}summary{display:none}}\n"
    // Folded rows print too, where the browser lets a style open them.
    "@media print{details::details-content{content-visibility:visible;display:block}}\n"
    "body{margin:0 auto;padding:0 1rem 2rem;max-width:72rem;background:var(--bg);color:var(--fg);"
    "font:15px/1.45 system-ui,sans-serif}\n"
    "h1{font-size:1.5rem;margin:1rem 0 .5rem}h2{font-size:1.2rem;margin:2rem 0 .5rem}"
    "h3{font-size:1rem;margin:1.2rem 0 .4rem}\n"
    "figure{margin:1rem 0}figcaption{font-weight:600;margin-bottom:.3rem}\n"
    ".chart{overflow-x:auto}.chart svg{display:block;max-width:100%;height:auto}\n"
    "svg text{fill:var(--fg);font:11px system-ui,sans-serif}svg .axis{stroke:var(--fg);stroke-width:1}"
    "svg .grid{stroke:var(--line);stroke-width:1}svg rect.seg{stroke:var(--bg);stroke-width:.5}"
    "svg .empty{fill:var(--muted)}"
    "svg .est{fill:none;stroke:var(--muted);stroke-width:1;stroke-dasharray:3 2}"
    "svg .hatch{fill:var(--bg)}\n"
    ".c0{fill:var(--c0);background:var(--c0)}.c1{fill:var(--c1);background:var(--c1)}"
    ".c2{fill:var(--c2);background:var(--c2)}.c3{fill:var(--c3);background:var(--c3)}"
    ".c4{fill:var(--c4);background:var(--c4)}.c5{fill:var(--c5);background:var(--c5)}"
    ".c6{fill:var(--c6);background:var(--c6)}.c7{fill:var(--c7);background:var(--c7)}"
    ".c8{fill:var(--c8);background:var(--c8)}.co{fill:var(--co);background:var(--co)}\n"
    ".legend{list-style:none;padding:0;margin:.4rem 0;display:flex;flex-wrap:wrap;gap:.2rem 1rem}"
    ".legend li{overflow-wrap:anywhere}"
    ".sw{display:inline-block;width:.9em;height:.9em;margin-right:.35em;vertical-align:-.1em;"
    "border:1px solid var(--line)}"
    // The hatches of the charts' patterns (rotated by 45, 135, 0 and 90
    // degrees): a gradient's bands run across its angle, 90 degrees on.
    ".h1{background-image:repeating-linear-gradient(135deg,transparent 0 4px,var(--bg) 4px 6px)}"
    ".h2{background-image:repeating-linear-gradient(225deg,transparent 0 4px,var(--bg) 4px 6px)}"
    ".h3{background-image:repeating-linear-gradient(90deg,transparent 0 4px,var(--bg) 4px 6px)}"
    ".h4{background-image:repeating-linear-gradient(180deg,transparent 0 4px,var(--bg) 4px 6px)}\n"
    ".wide{overflow-x:auto}table{border-collapse:collapse;margin:.3rem 0}"
    "th,td{padding:.15rem .6rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}"
    "td:not(:first-child),th:not(:first-child){text-align:right;font-variant-numeric:tabular-nums;"
    "white-space:nowrap}td:first-child{overflow-wrap:anywhere;min-width:8rem;max-width:28rem}\n"
    ".x{color:var(--muted);font-family:ui-monospace,monospace}.note{color:var(--muted)}"
    "summary{cursor:pointer;margin:.3rem 0}details.name summary{margin:0}ul.logs{margin:.2rem "
    "0;padding-left:1.2rem;overflow-wrap:anywhere}\n"
    "@media (max-width:480px){body{padding:0 .5rem 1rem;font-size:14px}th,td{padding:.15rem .3rem}}\n";

}  // namespace mirstat

#endif  // MIRSTAT_WRITERS_PAGE_STYLE_H_
