/*
 * Checks that bytes dropped by resize or clear come back as zeros when the buffer grows, and that
 * equal_ct compares lengths before contents.
 */
#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vltx::base {
namespace {

TEST(SecretBytes, ResizeShowsZerosAfterShrinkingAndGrowing) {
  SecretBytes s(0, 8);
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  s.append(bytes);
  s.resize(2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 2);
  // The dropped bytes must not come back when the buffer grows again.
  s.resize(8);
  EXPECT_EQ(std::vector<std::uint8_t>(s.data(), s.data() + 8),
            (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
  s.clear();
  // clear set used_ to 0, so this resize zero-fills all three bytes afresh.
  s.resize(3);
  EXPECT_EQ(std::vector<std::uint8_t>(s.data(), s.data() + 3), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(SecretBytes, EqualCtComparesLengthAndContent) {
  const std::uint8_t a[] = {1, 2, 3};
  const std::uint8_t b[] = {1, 2, 4};
  EXPECT_TRUE(equal_ct(a, a));
  EXPECT_FALSE(equal_ct(a, b));
  // A two-byte prefix of `a` must not compare equal to `a`.
  EXPECT_FALSE(equal_ct(std::span(a, 2), a));
  EXPECT_TRUE(equal_ct({}, {}));
}

}  // namespace
}  // namespace vltx::base
