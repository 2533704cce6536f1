/*
 * Tests the record's rules: which paths are allowed where, that every value `record_text` writes
 * reads back equal through `parse_record`, that malformed texts are refused as a whole, and how
 * `recorded` matches entries. Under a temporary home, it also checks where the record file goes,
 * its modes, that an empty record removes the file, that damaged text reads as EBADMSG, and how an
 * earlier version's folder record is read.
 */
#include "install/record.hpp"

#include <gtest/gtest.h>

#include "win/test_home.hpp"

namespace setup::install {
namespace {

// Sixty-four lowercase 'a's form a well-formed digest, so any refusal in these tests comes from
// the path or structure.
const std::string kDigest(64, 'a');

// The content fields are size, digest and target, in that order. A file entry here is size 1 with
// `kDigest`, while `with_desktop` with a target builds a link entry with size 0 and no digest.
InstallRecord with_file(const std::string& path) { return {{{"/opt/Veltrix", true, {{path, {1, kDigest, {}}}}}}, {}, {}}; }
InstallRecord with_desktop(const std::string& path, std::optional<fs::path> target = {}) {
  Content c = target ? Content{0, {}, target} : Content{1, kDigest, {}};
  return {{}, {{path, c}}, {}};
}

// An installation's files may only be named inside its folder, the
// desktop's places only by full paths: anything that could step out or is
// out of form spoils the whole record.
TEST(InstallRecord, PathsStayWhereTheyBelong) {
  // `relative_ok` is the verdict for an installation's file and `full_ok` for a desktop place. For
  // example, "/etc/passwd" fails as relative (empty first part) but is a valid full path.
  struct Case {
    std::string path;
    bool relative_ok, full_ok;
  } cases[] = {
      {"vltx", true, false},          {"lang/en.json", true, false},       {"a b/c%d", true, false},
      {"", false, false},             {"/etc/passwd", false, true},        {"../x", false, false},
      {"lang/../../x", false, false}, {"lang//en.json", false, false},     {"./vltx", false, false},
      {"lang/", false, false},        {".", false, false},                 {std::string("a\0b", 3), false, false},
      {"/", false, false},            {"/home/u/../x", false, false},      {"/home/u/.local/bin/vltx", false, true},
  };
  // Each path is checked directly and after a round trip through the record text, once inside an
  // installation and once as a desktop entry.
  for (const auto& c : cases) {
    EXPECT_EQ(valid_record_path(c.path), c.relative_ok) << c.path;
    EXPECT_EQ(parse_record(record_text(with_file(c.path))).has_value(), c.relative_ok) << c.path;
    EXPECT_EQ(parse_record(record_text(with_desktop(c.path))).has_value(), c.full_ok) << c.path;
  }
  // A link's target must be a full path, so a relative target spoils the record.
  EXPECT_TRUE(parse_record(record_text(with_desktop("/home/u/.local/bin/vltx", "/opt/V/vltx"))));
  EXPECT_FALSE(parse_record(record_text(with_desktop("/home/u/.local/bin/vltx", "../V/vltx"))));
}

TEST(InstallRecord, TextReadsBackAndOnlyRecordsRead) {
  const InstallRecord record = {
      {{"/opt/A", true, {{"vltx", {12, kDigest, {}}}, {"lang/en.json", {0, std::string(64, '0'), {}}}}},
       {"/opt/B b", false, {}}},
      {{"/home/u/.local/share/applications/Veltrix.desktop", {5, kDigest, {}}},
       {"/home/u/.local/bin/vltx", {0, {}, fs::path("/opt/A/vltx")}}},
      {"/opt/A", "/home/u/.local/bin"}};
  // The round trip keeps links, zero sizes, a space in a folder name and an unfinished
  // installation with no files.
  EXPECT_EQ(parse_record(record_text(record)), record);
  const std::string empty_lists = R"("installations": [], "desktop": [], "folders": [])";
  // Each text breaks exactly one rule: not an object, version 2, missing lists, an extra key, a
  // relative folder, a non-boolean finished, a negative size, a bad digest, or a relative made
  // folder.
  for (const std::string& text :
       {std::string(""), std::string("[]"), "{\"veltrix-installed\": 2, " + empty_lists + "}",
        std::string("{\"veltrix-installed\": 1}"), "{\"veltrix-installed\": 1, " + empty_lists + ", \"more\": 1}",
        std::string(R"({"veltrix-installed": 1, "installations": [{"folder": "rel", "finished": true, "files": []}], "desktop": [], "folders": []})"),
        std::string(R"({"veltrix-installed": 1, "installations": [{"folder": "/a", "finished": 1, "files": []}], "desktop": [], "folders": []})"),
        std::string(R"({"veltrix-installed": 1, "installations": [], "desktop": [{"path": "/x", "size": -1, "sha256": ""}], "folders": []})"),
        std::string(R"({"veltrix-installed": 1, "installations": [], "desktop": [{"path": "/x", "size": 1, "sha256": "AB"}], "folders": []})"),
        std::string(R"({"veltrix-installed": 1, "installations": [], "desktop": [], "folders": ["relative"]})")})
    EXPECT_FALSE(parse_record(text)) << text;
  EXPECT_TRUE(recorded(record.installations[0].files, "vltx", {12, kDigest, {}}));
  // A different size, a different digest or a different link target each make the entry count as
  // not recorded.
  EXPECT_FALSE(recorded(record.installations[0].files, "vltx", {13, kDigest, {}}));
  EXPECT_FALSE(recorded(record.installations[0].files, "lang/en.json", {0, kDigest, {}}));
  EXPECT_TRUE(recorded(record.desktop, "/home/u/.local/bin/vltx", {0, {}, fs::path("/opt/A/vltx")}));
  EXPECT_FALSE(recorded(record.desktop, "/home/u/.local/bin/vltx", {0, {}, fs::path("/opt/B/vltx")}));
}

using RecordFile = win::TempHome;

// The record lives beside the registry, in a private folder; a record with
// nothing in it is no file at all. An earlier version's record of a folder
// reads as that folder's files.
TEST_F(RecordFile, WrittenBesideTheRegistryAndReadBack) {
  // The temporary home puts the registry under ~/.local/state/Veltrix, and the record sits beside
  // it.
  EXPECT_EQ(record_path(), home_ / ".local/state/Veltrix/installed.json");
  auto none = read_record();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none.value().empty());
  const InstallRecord record = with_file("vltx");
  ASSERT_TRUE(write_record(record));
  EXPECT_EQ(mode_of(record_path()), 0600u);
  EXPECT_EQ(mode_of(record_path().parent_path()), 0700u);
  EXPECT_EQ(read_record().value(), record);
  // Writing an empty record removes the file instead of leaving an empty one.
  ASSERT_TRUE(write_record({}));
  EXPECT_FALSE(fs::exists(record_path()));
  // Truncated JSON reads as EBADMSG, which callers report as a damaged record.
  spit(record_path(), "{\"veltrix-installed\": 1,");
  ASSERT_FALSE(read_record());
  EXPECT_EQ(read_record().error(), EBADMSG);

  const fs::path folder = root_ / "old";
  spit(folder / "installed-files.json",
       R"({"veltrix-installed-files": 1, "files": [{"path": "vltx", "size": 1, "sha256": ")" + kDigest + R"("}]})");
  auto files = read_folder_record(folder);
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<RecordedFile>{{"vltx", {1, kDigest, {}}}}));
  // A folder record naming a path that could leave its folder is refused as a whole.
  spit(folder / "installed-files.json", R"({"veltrix-installed-files": 1, "files": [{"path": "../x", "size": 1, "sha256": ")" +
                                            kDigest + R"("}]})");
  EXPECT_FALSE(read_folder_record(folder));
}

}  // namespace
}  // namespace setup::install
