#include "install/record.hpp"

#include <gtest/gtest.h>

namespace setup::install {
namespace {

const std::string kDigest(64, 'a');

// A record may only name files inside its folder: any path that could
// step out, or name the folder itself, spoils the whole record.
TEST(InstallRecord, PathsStayInsideTheFolder) {
  struct Case {
    std::string path;
    bool valid;
  } cases[] = {
      {"vltx", true},          {"lang/en.json", true}, {"a b/c%d", true},       {"", false},
      {"/etc/passwd", false},  {"../x", false},        {"lang/../../x", false}, {"lang//en.json", false},
      {"./vltx", false},       {"lang/", false},       {".", false},            {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_record_path(c.path), c.valid) << c.path;
    const auto parsed = parse_record(record_text({{c.path, 1, kDigest}}));
    EXPECT_EQ(parsed.has_value(), c.valid) << c.path;
  }
}

TEST(InstallRecord, TextReadsBackAndOnlyRecordsRead) {
  const InstallRecord record = {{"vltx", 12, kDigest}, {"lang/en.json", 0, std::string(64, '0')}};
  EXPECT_EQ(parse_record(record_text(record)), record);
  for (const char* text : {"", "[]", "{\"veltrix-installed-files\": 2, \"files\": []}",
                           "{\"veltrix-installed-files\": 1}",
                           "{\"veltrix-installed-files\": 1, \"files\": [{\"path\": \"x\", \"size\": -1, \"sha256\": \"\"}]}",
                           "{\"veltrix-installed-files\": 1, \"files\": [{\"path\": \"x\", \"size\": 1, \"sha256\": \"AB\"}]}"})
    EXPECT_FALSE(parse_record(text)) << text;
  EXPECT_TRUE(recorded_content(record, "vltx", 12, kDigest));
  EXPECT_FALSE(recorded_content(record, "vltx", 13, kDigest));
  EXPECT_FALSE(recorded_content(record, "lang/en.json", 0, kDigest));
}

}  // namespace
}  // namespace setup::install
