#include "install/engine.hpp"
#include "win/test_home.hpp"

namespace setup::install {
namespace {

using UserPath = win::TempHome;

struct Stored {
  std::optional<std::string> text;
  std::uint32_t type = win::kRegExpandSz;
};

Stored read_path() {
  auto env = win::open_user_key("Environment");
  if (!env) return {};
  auto v = win::query_string_value(*env, "Path");
  if (!v) return {};
  return {v->text, v->type};
}

void write_path(const std::optional<std::string>& text, std::uint32_t type) {
  auto env = win::create_user_key("Environment");
  ASSERT_TRUE(env);
  ASSERT_TRUE(win::delete_value(env.value(), "Path"));
  if (text) {
    ASSERT_TRUE(win::set_string_value(env.value(), "Path", *text, type));
  }
}

TEST_F(UserPath, AddAndRemove) {
  const fs::path folder = "/apps/V";
  struct Case {
    bool add;
    std::optional<std::string> before;
    std::uint32_t type;
    std::optional<std::string> after;  // nothing: the value is gone
    std::uint32_t after_type;
  } cases[] = {
      {true, std::nullopt, win::kRegExpandSz, "/apps/V", win::kRegExpandSz},
      {true, "", win::kRegSz, "/apps/V", win::kRegSz},
      {true, "A;B", win::kRegExpandSz, "A;B;/apps/V", win::kRegExpandSz},
      {true, "A;", win::kRegExpandSz, "A;/apps/V", win::kRegExpandSz},
      {true, "A;/apps/./V/", win::kRegSz, "A;/apps/./V/", win::kRegSz},
      {true, "  /apps/V/ \t;B", win::kRegSz, "  /apps/V/ \t;B", win::kRegSz},
      {true, "\u00a0/apps/V\u3000", win::kRegSz, "\u00a0/apps/V\u3000", win::kRegSz},
      // Another case is another folder.
      {true, "/APPS/v", win::kRegSz, "/APPS/v;/apps/V", win::kRegSz},
      {true, "%LOCALAPPDATA%\\V", win::kRegSz, "%LOCALAPPDATA%\\V;/apps/V", win::kRegSz},
      {false, "A;/apps/V;B", win::kRegSz, "A;B", win::kRegSz},
      {false, "A;;/apps/V", win::kRegExpandSz, "A;", win::kRegExpandSz},
      {false, "/apps/V;", win::kRegExpandSz, std::nullopt, 0},
      {false, " B ; /apps/V/ ;  ", win::kRegSz, " B ;  ", win::kRegSz},
      {false, "A;/apps/v;/Apps/V", win::kRegSz, "A;/apps/v;/Apps/V", win::kRegSz},
      {false, "A;B", win::kRegSz, "A;B", win::kRegSz},
      {false, std::nullopt, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    write_path(c.before, c.type);
    auto r = update_user_path(folder, c.add, english_texts());
    ASSERT_TRUE(r) << r.error();
    Stored s = read_path();
    EXPECT_EQ(s.text, c.after) << c.add << " " << c.before.value_or("(none)");
    if (c.after) {
      EXPECT_EQ(s.type, c.after_type) << c.before.value_or("(none)");
    }
  }
}

// A Path that is there but cannot be read as text ends with an error and is
// left as it was, instead of being replaced by the folder alone.
TEST_F(UserPath, UnreadableValueIsNeverReplaced) {
  auto env = win::create_user_key("Environment");
  ASSERT_TRUE(env);
  ASSERT_TRUE(win::set_dword_value(env.value(), "Path", 7));
  for (bool add : {true, false}) {
    auto r = update_user_path("/opt/v", add, english_texts());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), win::hive_path().string() +
                             ": the PATH that the installer keeps there is not text, so it was left as it is.");
    auto raw = win::query_raw_value(env.value(), "Path");
    ASSERT_TRUE(raw && raw.value());
    EXPECT_EQ(raw.value()->type, win::kRegDword);
  }
  // A damaged hive fails as well and stays as it was.
  spit(win::hive_path(), "not json");
  auto r = update_user_path("/opt/v", true, english_texts());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), win::hive_path().string() +
                          ": the installer's settings file is damaged; move it away and run the installer again.");
  EXPECT_EQ(slurp(win::hive_path()), "not json");
}

TEST_F(UserPath, Trimming) {
  // Entries are trimmed of any Unicode white space before they are compared.
  EXPECT_TRUE(keep_path_entry("  ", "/x"));
  EXPECT_TRUE(keep_path_entry("\u3000", "/x"));
  EXPECT_FALSE(keep_path_entry(" \t\u2003/x\u00a0\n", "/x"));
  EXPECT_FALSE(keep_path_entry(" /x/ ", "/x"));
  EXPECT_TRUE(keep_path_entry("/X", "/x"));
  EXPECT_TRUE(keep_path_entry("/y", "/x"));
}

// The links that put the programs on the PATH: one per program, leading into
// the folder; none when the folder is ~/.local/bin itself.
TEST_F(UserPath, LinksIntoTheFolder) {
  const auto items = user_link_items("/opt/v", {"Veltrix", "vltx"});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].path, home_ / ".local/bin/vltx");
  EXPECT_EQ(items[1].target, fs::path("/opt/v/vltx"));
  EXPECT_EQ(items[1].role, win::DesktopRole::Link);
  EXPECT_TRUE(user_link_items(home_ / ".local/bin", {"vltx"}).empty());
  EXPECT_TRUE(user_link_items(home_ / ".local/bin/", {"vltx"}).empty());
}

}  // namespace
}  // namespace setup::install
