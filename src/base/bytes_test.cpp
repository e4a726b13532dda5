#include "base/bytes.h"

#include <gtest/gtest.h>

namespace mirstat {
namespace {

// Byte 0 in the low bits on every machine, from any address.
TEST(Bytes, LoadsAreLittleEndianAndNeedNoAlignment) {
  const unsigned char bytes[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(0x8807060504030201ull, loadLittleEndian64(bytes + 1));
  EXPECT_EQ(0x04030201ull, loadLittleEndian32(bytes + 1));
  EXPECT_EQ(0x030201FFull, loadLittleEndian32(bytes));
}

}  // namespace
}  // namespace mirstat
