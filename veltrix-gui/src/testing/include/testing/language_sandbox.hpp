// For tests of the rooms that show texts: a private home (EnvSandbox) that
// also starts from the built-in language tables alone, with Russian (the
// texts' own language) or `language` current. Test code only; link the
// language room.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lang/language.hpp"
#include "testing/env.hpp"

namespace veltrix::testing {

class LanguageSandbox : public EnvSandbox {
 public:
  explicit LanguageSandbox(const std::string& prefix, const std::string& language = "ru") : EnvSandbox(prefix) {
    (void)lang::load_language_tables(std::vector<std::filesystem::path>{});
    EXPECT_TRUE(lang::set_language(language)) << language;
  }
};

}  // namespace veltrix::testing
