#include "base/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace mirstat {

namespace {

constexpr std::string_view kCut = "...";

iconv_t handleOf(void* conversion) { return static_cast<iconv_t>(conversion); }

// The code point of the well-formed UTF-8 sequence that starts `bytes`,
// and its length; 0 where none starts there (overlong forms, surrogates
// and values past U+10FFFF are not UTF-8).
size_t utf8Sequence(std::string_view bytes, uint32_t* codePoint) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t value = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (at(i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool validUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8Sequence(text.substr(i), &codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Characters that would act on the terminal or the text rather than be
// read: the C0 and C1 controls, DEL, and the bidirectional marks,
// embeddings, overrides and isolates.
bool isControlCharacter(uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool holdsControlCharacter(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8Sequence(utf8.substr(i), &codePoint);
    if (length == 0 || isControlCharacter(codePoint)) return true;
    i += length;
  }
  return false;
}

// One shown piece of a name: a character or an escape, never split.
struct Shown {
  std::string text;
  size_t width = 0;
};

void appendEscapes(std::vector<Shown>& pieces, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    pieces.push_back({std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]}, 4});
  }
}

// The pieces of the character that starts `rest`, and the bytes it took.
size_t nextPiece(std::string_view rest, bool utf8, const NameCharset* charset, std::string_view escaped,
                 std::vector<Shown>& pieces) {
  const unsigned char byte = static_cast<unsigned char>(rest[0]);
  if (byte == '\\') {
    pieces.push_back({"\\\\", 2});
    return 1;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    // Never through the charset: an escaped byte must stay one.
    if (escaped.find(rest[0]) != std::string_view::npos) {
      appendEscapes(pieces, rest.substr(0, 1));
    } else {
      pieces.push_back({std::string(1, rest[0]), 1});
    }
    return 1;
  }
  std::string decoded;
  size_t taken = 0;
  uint32_t codePoint = 0;
  if (utf8) {
    taken = utf8Sequence(rest, &codePoint);
    decoded.assign(rest.substr(0, taken));
  } else if (charset != nullptr && charset->converts()) {
    taken = charset->decodeOne(rest, &decoded);
  }
  if (taken == 0) {
    appendEscapes(pieces, rest.substr(0, 1));
    return 1;
  }
  if (decoded.empty() || holdsControlCharacter(decoded)) {
    appendEscapes(pieces, rest.substr(0, taken));
  } else {
    pieces.push_back({decoded, textWidth(decoded)});
  }
  return taken;
}

}  // namespace

NameCharset::~NameCharset() {
  if (conversion_ != nullptr) iconv_close(handleOf(conversion_));
}

bool NameCharset::open(std::string_view name) {
  // iconv takes a few suffixes of its own ("//TRANSLIT"); a charset's name
  // is a plain word.
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  const std::string from(name);
  const iconv_t handle = iconv_open("UTF-8", from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;
  if (conversion_ != nullptr) iconv_close(handleOf(conversion_));
  conversion_ = handle;
  return true;
}

size_t NameCharset::decodeOne(std::string_view bytes, std::string* text) const {
  // The shortest run of bytes that converts whole to some output is the
  // character: a byte for the single-byte sets, up to four for the others.
  const iconv_t handle = handleOf(conversion_);
  for (size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    char input[4];
    for (size_t i = 0; i < length; ++i) input[i] = bytes[i];
    char output[32];
    char* in = input;
    char* out = output;
    size_t inLeft = length, outLeft = sizeof output;
    const size_t converted = iconv(handle, &in, &inLeft, &out, &outLeft);
    if (converted == static_cast<size_t>(-1)) {
      if (errno == EINVAL) continue;  // an unfinished sequence: one byte more
      return 0;
    }
    char* flushed = out;
    if (iconv(handle, nullptr, nullptr, &flushed, &outLeft) == static_cast<size_t>(-1)) return 0;
    if (flushed == output) continue;  // a shift with no character yet
    text->assign(output, static_cast<size_t>(flushed - output));
    return length;
  }
  return 0;
}

size_t appendNameShown(std::string& text, std::string_view name, const NameShowing& showing, size_t most,
                       std::string_view escaped) {
  const bool utf8 = (showing.decodeUtf8 || showing.charset != nullptr) && validUtf8(name);
  std::vector<Shown> pieces;
  size_t width = 0;
  for (size_t i = 0; i < name.size();) {
    const size_t before = pieces.size();
    i += nextPiece(name.substr(i), utf8, showing.charset, escaped, pieces);
    for (size_t k = before; k < pieces.size(); ++k) width += pieces[k].width;
  }
  if (width <= most) {
    for (const Shown& piece : pieces) text += piece.text;
    return width;
  }
  const size_t room = most < kCut.size() ? 0 : most - kCut.size();
  size_t used = 0;
  for (const Shown& piece : pieces) {
    if (used + piece.width > room) break;
    text += piece.text;
    used += piece.width;
  }
  text += kCut;
  return used + kCut.size();
}

size_t textWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++width) {
    uint32_t codePoint = 0;
    const size_t length = utf8Sequence(text.substr(i), &codePoint);
    i += length == 0 ? 1 : length;
  }
  return width;
}

}  // namespace mirstat
