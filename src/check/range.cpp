/*
 * Turns threshold text into ranges, tests values against them and writes them back as text or in
 * words. parseThreshold splits at the first comma and hands each side that isn't empty to
 * parseRange, which reads its ends through readWhole. All three fill a local first and store it on
 * success alone, so a false return leaves the caller's object unchanged.
 */
#include "check/range.h"

#include <string>

namespace mirstat {

namespace {

bool readWhole(std::string_view text, int64_t* value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Gathered as a negative number, which reaches INT64_MIN.
  int64_t gathered = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    // Division truncates toward zero, so the bound is the lowest value that can still take the
    // digit: -922337203685477580 may take an 8, which gives INT64_MIN, but not a 9.
    if (gathered < (INT64_MIN + digit) / 10) return false;
    gathered = gathered * 10 - digit;
  }
  // INT64_MIN has no positive counterpart to negate into.
  if (!negative && gathered == INT64_MIN) return false;
  *value = negative ? gathered : -gathered;
  return true;
}

}  // namespace

bool parseRange(std::string_view text, Range* range) {
  Range parsed;
  if (!text.empty() && text[0] == '@') {
    parsed.inside = true;
    text.remove_prefix(1);
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    // A lone number is the high end and low stays 0, so "-5" is refused below because 0 > -5.
    if (!readWhole(text, &parsed.high)) return false;
  } else {
    const std::string_view low = text.substr(0, colon);
    const std::string_view high = text.substr(colon + 1);
    if (low == "~") {
      parsed.noLow = true;
    } else if (!low.empty() && !readWhole(low, &parsed.low)) {
      return false;
    }
    if (high.empty()) {
      parsed.noHigh = true;
    } else if (!readWhole(high, &parsed.high)) {
      return false;
    }
  }
  // A missing end leaves its field at 0, so "10:" would fail here if noHigh weren't tested first.
  if (!parsed.noLow && !parsed.noHigh && parsed.low > parsed.high) return false;
  *range = parsed;
  return true;
}

bool rangeAlerts(const Range& range, int64_t value) {
  const bool within = (range.noLow || value >= range.low) && (range.noHigh || value <= range.high);
  return range.inside ? within : !within;
}

std::string rangeText(const Range& range) {
  std::string text = range.inside ? "@" : "";
  if (range.noLow) return text + "~:" + (range.noHigh ? "" : std::to_string(range.high));
  // Tested before the zero low end, or "0:" would come out as "0".
  if (range.noHigh) return text + std::to_string(range.low) + ":";
  if (range.low == 0) return text + std::to_string(range.high);
  return text + std::to_string(range.low) + ":" + std::to_string(range.high);
}

std::string alertText(const Range& range) {
  const std::string low = std::to_string(range.low);
  const std::string high = std::to_string(range.high);
  if (range.inside) {
    if (range.noLow && range.noHigh) return "any value";
    if (range.noLow) return high + " or less";
    if (range.noHigh) return low + " or more";
    return "inside " + low + ".." + high;
  }
  if (range.noLow && range.noHigh) return "no value";
  if (range.noLow) return "above " + high;
  if (range.noHigh) return "below " + low;
  return "outside " + low + ".." + high;
}

bool parseThreshold(std::string_view text, Threshold* threshold) {
  Threshold parsed;
  const size_t comma = text.find(',');
  const std::string_view warning = text.substr(0, comma);
  // A second comma stays in this part, where readWhole refuses it.
  const std::string_view critical = comma == std::string_view::npos ? "" : text.substr(comma + 1);
  if (!warning.empty()) {
    if (!parseRange(warning, &parsed.warning)) return false;
    parsed.hasWarning = true;
  }
  if (!critical.empty()) {
    if (!parseRange(critical, &parsed.critical)) return false;
    parsed.hasCritical = true;
  }
  if (!parsed.hasWarning && !parsed.hasCritical) return false;
  *threshold = parsed;
  return true;
}

}  // namespace mirstat
