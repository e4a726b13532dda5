// The digests by which a history knows a log's bytes.
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "input/input.h"
#include "tables/siphash.h"

namespace mirstat {

namespace {

// Fixed for good: histories keep digests made under these keys.
constexpr HashSeed kDigestHighKey{0x6d69727374617420ull, 0x686973746f727920ull};
constexpr HashSeed kDigestLowKey{0x6c6f672064696765ull, 0x7374206b65792032ull};

}  // namespace

Digest digestOf(std::string_view bytes) {
  return Digest{sipHash<2, 4>(bytes, kDigestHighKey), sipHash<2, 4>(bytes, kDigestLowKey)};
}

std::vector<Digest> digestsOfPrefixes(std::string_view bytes, const std::vector<size_t>& lengths) {
  // The words absorbed so far are kept in the states, so that every prefix
  // is finished from there.
  siphash::State high = siphash::start(kDigestHighKey);
  siphash::State low = siphash::start(kDigestLowKey);
  size_t absorbed = 0;
  std::vector<Digest> digests;
  digests.reserve(lengths.size());
  for (size_t length : lengths) {
    for (; absorbed + 8 <= length; absorbed += 8) {
      const uint64_t word = loadLittleEndian64(bytes.data() + absorbed);
      high.absorb<2>(word);
      low.absorb<2>(word);
    }
    const uint64_t lastWord = siphash::lastWord(bytes.data() + length, length);
    digests.push_back(Digest{siphash::finish<2, 4>(high, lastWord), siphash::finish<2, 4>(low, lastWord)});
  }
  return digests;
}

}  // namespace mirstat
