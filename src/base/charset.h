// Names from a log shown to people in UTF-8: the text report, the page and
// mirstat-check's lines. A log's names have no declared character set;
// Russian systems write CP866, others UTF-8, older ones CP437. A name that
// is valid UTF-8 is shown as such; with a charset given (--charset), any
// other name is decoded from it. Whatever cannot be shown safely stays an
// escape, as appendShownName writes it:
//
//   RU.COOKING             RU.COOKING
//   \x90\x93.\x8A\x93...   with CP866: РУ.КУ...
//   A\x1BB                 a control byte: A\x1BB, whatever the charset
#ifndef MIRSTAT_BASE_CHARSET_H_
#define MIRSTAT_BASE_CHARSET_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mirstat {

// An open conversion from one named character set to UTF-8, released by
// its destructor. Without a name (the default), names are decoded only
// where they are valid UTF-8 as they stand.
class NameCharset {
 public:
  NameCharset() = default;
  ~NameCharset();
  NameCharset(const NameCharset&) = delete;
  NameCharset& operator=(const NameCharset&) = delete;

  // Opens the platform's (iconv's) conversion from `name`: false where the
  // platform knows no such character set, the charset unchanged.
  bool open(std::string_view name);

  // Whether a conversion was opened.
  bool converts() const { return conversion_ != nullptr; }

  // Decodes the character that starts `bytes` (never empty): its UTF-8
  // text in `*text` and the bytes it took, or 0 where no character of the
  // charset starts there.
  size_t decodeOne(std::string_view bytes, std::string* text) const;

 private:
  void* conversion_ = nullptr;  // an iconv_t
};

// How names are shown: `decodeUtf8` shows a name that is valid UTF-8 as
// text (the page, which is UTF-8, always does; the text report and the
// check with --charset); `charset`, where not null and open, decodes the
// others.
struct NameShowing {
  bool decodeUtf8 = false;
  const NameCharset* charset = nullptr;
};

// Appends `name` as it is shown to people: characters decoded as `showing`
// says, printable ASCII as it is, a backslash as \\, and every byte that is
// not shown as a character as \xHH in upper-case hex: a byte that does not
// decode, and the bytes of a control character (U+0000 to U+001F, U+007F to
// U+009F) or of a bidirectional control, so that a name cannot move the
// cursor or turn the text around. When it would take more than `most`
// characters (an escape counting as its four), it is cut before the
// character or escape that does not fit with the "..." it then ends in.
// Returns the characters appended. The printable ASCII bytes in `escaped`
// are shown as \xHH too.
size_t appendNameShown(std::string& text, std::string_view name, const NameShowing& showing, size_t most,
                       std::string_view escaped = {});

// The characters of a UTF-8 text, as the columns of a report count them:
// each code point one, the bytes of a malformed sequence one each.
size_t textWidth(std::string_view text);

}  // namespace mirstat

#endif  // MIRSTAT_BASE_CHARSET_H_
