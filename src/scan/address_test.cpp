#include "scan/address.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace mirstat {
namespace {

using namespace std::string_literals;

TEST(FindAddress, Cases) {
  struct Case {
    std::string text;
    std::string match;
  } cases[] = {
      {"Sent to 2:345/6.0 - 4096 bytes", "2:345/6.0"},
      {"2:345/6 7", "2:345/6 7"},  // any byte stands for the point's "."
      {"2:345/678", "2:345/678"},  // a digit too
      // Without a point part: any node number.
      {"2:5020/52", "2:5020/52"},
      {"1:1/1", "1:1/1"},
      {"2:2/0", "2:2/0"},
      {"2:345/6 word", "2:345/6"},
      {"2:345/6.", "2:345/6"},
      {"2:345/6\0"s
       "7",
       "2:345/6"},
      {"x12:34/56.78y", "12:34/56.78"},
      {"1:2/3.4 and 5:6/7.8", "1:2/3.4"},  // leftmost
      {"1:2/3.45678", "1:2/3.45678"},      // longest
      {"1:2/3456.7", "1:2/3456.7"},
      {"1:2/345.", "1:2/345"},  // no digit after the "."
      {"1:2/3\0"s
       "4",
       "1:2/3"},  // NUL is the one byte that cannot stand for "."
      {"1:2/345\0"s
       "6",
       "1:2/345"},
      {"1:2/3\n4", "1:2/3\n4"},
      {"1:2:3/4.5", "2:3/4.5"},
      {":1/2.3 9:8/7.6", "9:8/7.6"},
      {"1:/2.3", ""},
      {"1:2/.3", ""},
      {"1:2/", ""},
      {"1:2", ""},
      // Leftmost wins, also when the left address has no point part.
      {"Sent to 2:5020/52 via 2:5020/1234.5", "2:5020/52"},
      {"2:345/6 7:8/9.1", "2:345/6 7"},
      {"1:2/ 2:5020/52", "2:5020/52"},
      {"", ""},
      {"9:99:999/9.9", "99:999/9.9"},
      {"12:34/56.78:90/12.34", "12:34/56.78"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match, std::string(findAddress(c.text))) << c.text;
}

// POSIX regular expressions take the leftmost-longest match, and their "."
// is any byte but NUL: exactly this matcher's meaning. Half the texts are
// random bytes, half are near-addresses (runs of zero to three digits around
// ":" and "/", with random bytes between and a few bytes overwritten), so
// that most of those match and many end in a point part.
TEST(FindAddress, AgreesWithPosixRegexOnRandomTexts) {
  const std::regex pattern("[0-9]+:[0-9]+/[0-9]+(.[0-9]+)?", std::regex::extended);
  std::mt19937 random(42);
  const char alphabet[] = {'1', '2', '3', ':', '/', '.', ' ', '\0', '\n', 'x', '9', '0'};
  for (int i = 0; i < 40000; ++i) {
    std::string text;
    auto some = [&](size_t most) {
      for (size_t n = random() % (most + 1); n > 0; --n) text.push_back(alphabet[random() % sizeof alphabet]);
    };
    auto digits = [&] {
      for (size_t n = random() % 4; n > 0; --n) text.push_back(static_cast<char>('0' + random() % 10));
    };
    if (i % 2 == 0) {
      some(23);
    } else {
      for (size_t words = 1 + random() % 3; words > 0; --words) {
        some(3);
        digits();
        text.push_back(':');
        digits();
        text.push_back('/');
        digits();
        some(3);
        digits();
      }
      for (size_t flips = random() % 3; flips > 0; --flips) {
        text[random() % text.size()] = alphabet[random() % sizeof alphabet];
      }
    }
    std::smatch match;
    std::string expected = std::regex_search(text, match, pattern) ? match.str(0) : "";
    ASSERT_EQ(expected, std::string(findAddress(text))) << '"' << text << '"';
  }
}

// Lines that look like an address for a megabyte and never finish one.
TEST(FindAddress, LongRunsOfDigits) {
  std::string digits(1 << 20, '7');
  EXPECT_TRUE(findAddress(digits).empty());
  EXPECT_TRUE(findAddress("1:" + digits).empty());
  std::string colons;
  for (int i = 0; i < (1 << 18); ++i) colons += "12:";
  EXPECT_TRUE(findAddress(colons).empty());
  EXPECT_EQ(digits.size() + 4, findAddress("x1:2/" + digits).size());
  EXPECT_EQ(digits.size() * 2 + 5, findAddress("1:2/" + digits + "." + digits + ":").size());
  EXPECT_EQ(digits.size() + 6, findAddress(digits + ":2/3.4").size());
}

}  // namespace
}  // namespace mirstat
