#include "base/quote.h"

#include "base/charset.h"

namespace mirstat {

namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool holdsControl(std::string_view text) {
  for (char c : text) {
    if (isControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Bytes that need no quotes anywhere in a word, and those that need none
// after its first byte ('#' starts a comment, '~' a home folder there).
bool isPlainForShell(unsigned char byte, bool first) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
    return true;
  if (byte >= 0x80) return true;
  switch (byte) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case '_':
      return true;
    case '#':
    case '~':
      return !first;
    default:
      return false;
  }
}

// The escape of a control byte inside $'...': a letter where C has one,
// else three octal digits.
void appendEscape(std::string& text, unsigned char byte) {
  static const char kLetters[] = "abtnvfr";  // 0x07 to 0x0D
  text += '\\';
  if (byte >= 0x07 && byte <= 0x0D) {
    text += kLetters[byte - 0x07];
    return;
  }
  text += static_cast<char>('0' + (byte >> 6));
  text += static_cast<char>('0' + ((byte >> 3) & 7));
  text += static_cast<char>('0' + (byte & 7));
}

// 'text', each ' in it as '\'' and each run of control bytes as '$'...''.
std::string singleQuoted(std::string_view text) {
  std::string quoted = "'";
  bool open = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (isControl(byte)) {
      if (open) quoted += '\'';
      quoted += "$'";
      for (; i < text.size() && isControl(static_cast<unsigned char>(text[i])); ++i) {
        appendEscape(quoted, static_cast<unsigned char>(text[i]));
      }
      --i;
      quoted += '\'';
      open = false;
      continue;
    }
    if (!open) {
      quoted += '\'';
      open = true;
    }
    if (byte == '\'') {
      quoted += "'\\''";
    } else {
      quoted += static_cast<char>(byte);
    }
  }
  if (open) quoted += '\'';
  return quoted;
}

// As the shell quotes: in double quotes a text whose only trouble is a
// single quote, else in single quotes.
std::string shellQuoted(std::string_view text) {
  if (!holdsControl(text) && text.find('\'') != std::string_view::npos &&
      text.find_first_of("\"$`\\!") == std::string_view::npos) {
    return "\"" + std::string(text) + "\"";
  }
  return singleQuoted(text);
}

}  // namespace

std::string quoteName(std::string_view name) {
  return holdsControl(name) ? shellQuoted(name) : std::string(name);
}

std::string quoteValue(std::string_view value) {
  return holdsControl(value) ? shellQuoted(value) : "'" + std::string(value) + "'";
}

std::string quoteForShell(std::string_view word) {
  bool plain = !word.empty();
  for (size_t i = 0; plain && i < word.size(); ++i) {
    plain = isPlainForShell(static_cast<unsigned char>(word[i]), i == 0);
  }
  return plain ? std::string(word) : shellQuoted(word);
}

void appendShownName(std::string& text, std::string_view name, std::string_view alsoEscaped) {
  appendNameShown(text, name, NameShowing{}, kLongestShownName, alsoEscaped);
}

}  // namespace mirstat
