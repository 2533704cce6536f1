/*
 * Checks that display_path writes an invalid byte or a control character as a \xNN escape while
 * keeping Cyrillic as it is, and that text_columns counts code points, an invalid byte as one.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vltx::console {
namespace {

TEST(Text, PathsAreShownWrittenOut) {
  EXPECT_EQ(display_path(std::filesystem::path("dir/\xFF.vltx")), "dir/\\xFF.vltx");
  EXPECT_EQ(display_path(std::filesystem::path("a\nb/имя")), "a\\x0Ab/имя");
}

TEST(Text, ColumnsCountCodePoints) {
  EXPECT_EQ(text_columns(""), 0u);
  EXPECT_EQ(text_columns("--help"), 6u);
  EXPECT_EQ(text_columns("Пароль"), 6u);
  EXPECT_EQ(text_columns("a\xFF" "b"), 3u);
}

}  // namespace
}  // namespace vltx::console
