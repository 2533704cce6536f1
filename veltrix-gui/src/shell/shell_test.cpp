/*
 * Table-driven checks of two environment readers. The frame-limit parser is tried against signs,
 * spaces, hex, exponents, leading zeros and the 32-bit limit, and the theme reader against case,
 * trailing space, an empty value and bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/screenshot_mode.hpp"

namespace veltrix::shell {
namespace {

TEST(ScreenshotFrameLimit, ParsesUnsigned32OrFallsBackTo40) {
  struct Case {
    const char* value;
    std::uint32_t want;
  };
  const Case cases[] = {
      {nullptr, 40},     {"", 40},          {"1", 1},          {"0", 0},     {"+7", 7},
      {"10x", 40},       {"-5", 40},        {" 5", 40},        {"5 ", 40},   {"++5", 40},
      {"+", 40},         {"4294967295", 4294967295u},          {"4294967296", 40},
      {"0012", 12},      {"0x10", 40},      {"1e3", 40},
  };
  // A failure prints the value, or "unset", to name its case.
  for (const Case& c : cases) EXPECT_EQ(screenshot_frame_limit(c.value), c.want) << (c.value ? c.value : "unset");
}

TEST(ThemeFromEnvironment, OnlyExactlyDarkIsDark) {
  struct Case {
    const char* value;
    std::optional<bool> want;
  };
  const Case cases[] = {
      {nullptr, std::nullopt}, {"dark", true}, {"Dark", false}, {"light", false},
      {"", false},             {"dark ", false}, {"\xFF", std::nullopt},  // not text: as if unset
  };
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("VELTRIX_THEME");
    } else {
      setenv("VELTRIX_THEME", c.value, 1);
    }
    EXPECT_EQ(dark_from_environment(), c.want) << (c.value ? c.value : "unset");
  }
  // The variable is unset at the end so later tests in this process find no leftover theme.
  unsetenv("VELTRIX_THEME");
}

}  // namespace
}  // namespace veltrix::shell
