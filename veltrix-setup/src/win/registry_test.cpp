#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "win/hive_detail.hpp"
#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using Registry = TempHome;

Key must_create(std::string_view subkey) {
  auto k = create_user_key(subkey);
  if (!k) ADD_FAILURE() << k.error();
  return k ? k.value() : Key{};
}

TEST_F(Registry, ValuesKeysAndNamesWithoutCase) {
  EXPECT_FALSE(open_user_key("Software\\Test").has_value());
  Key k = must_create("Software\\Test\\Deep");
  ASSERT_TRUE(k.is_open());
  // Parents come into being with the key; lookups ignore case.
  EXPECT_TRUE(open_user_key("SOFTWARE\\test").has_value());
  EXPECT_TRUE(open_user_key("software\\TEST\\deep").has_value());

  ASSERT_TRUE(set_sz_value(k, "", "default text"));
  ASSERT_TRUE(set_string_value(k, "Expand", "%HOME%/x", kRegExpandSz));
  ASSERT_TRUE(set_dword_value(k, "Count", 0x01020304));
  ASSERT_TRUE(set_raw_value(k, "NoZero", kRegSz, std::string("abc")));
  ASSERT_TRUE(set_raw_value(k, "Cut", kRegSz, std::string("ab\0cd", 5)));
  ASSERT_TRUE(set_sz_value(k, "ÄRGER", "umlaut"));
  ASSERT_TRUE(set_sz_value(k, "Latin1", "/home/h\xe9l\xe8ne"));

  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::uint32_t type;
  } cases[] = {
      {"", "default text", kRegSz},
      {"expand", "%HOME%/x", kRegExpandSz},
      {"Count", std::nullopt, 0},  // a DWORD is not a string
      {"NoZero", "abc", kRegSz},
      {"Cut", "ab", kRegSz},
      {"ÄRGER", "umlaut", kRegSz},
      {"ärger", std::nullopt, 0},  // only ASCII letters fold: the names are ours and ASCII
      {"Latin1", std::nullopt, 0},  // bytes that are no text never come back as a lossy copy
      {"Missing", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto v = query_string_value(k, c.name);
    ASSERT_EQ(v.has_value(), c.text.has_value()) << c.name;
    if (v) {
      EXPECT_EQ(v->text, *c.text) << c.name;
      EXPECT_EQ(v->type, c.type) << c.name;
    }
  }
  auto raw = query_raw_value(k, "count");
  ASSERT_TRUE(raw && raw.value());
  EXPECT_EQ(raw.value()->type, kRegDword);
  EXPECT_EQ(raw.value()->bytes, std::string("\x04\x03\x02\x01", 4));

  // A rewrite under another spelling replaces the value and keeps its name.
  ASSERT_TRUE(set_sz_value(k, "EXPAND", "new"));
  EXPECT_EQ(query_string_value(k, "Expand")->text, "new");
  EXPECT_NE(slurp(hive_path()).find("\"Expand\""), std::string::npos);
  close_key(k);
}

TEST_F(Registry, DeletionsSucceedWhenNothingIsThere) {
  Key k = must_create("A\\B");
  ASSERT_TRUE(set_sz_value(k, "v", "1"));
  EXPECT_TRUE(delete_value(k, "V"));
  EXPECT_TRUE(delete_value(k, "V"));
  EXPECT_FALSE(query_string_value(k, "v").has_value());
  EXPECT_TRUE(delete_key_tree("A"));
  EXPECT_TRUE(delete_key_tree("A"));
  EXPECT_TRUE(delete_key_tree("Never\\There"));
  EXPECT_FALSE(open_user_key("A\\B").has_value());
  // A key deleted under an open handle refuses writes.
  auto w = set_sz_value(k, "v", "1");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), ENOENT);
}

TEST_F(Registry, DeleteKeyIfEmpty) {
  Key with_default = must_create("E\\Default");
  ASSERT_TRUE(set_sz_value(with_default, "", "x"));
  must_create("E\\Parent\\Child");
  must_create("E\\Empty");
  delete_key_if_empty("E\\Default");  // holds a default value
  delete_key_if_empty("E\\Parent");   // holds a subkey
  delete_key_if_empty("e\\EMPTY");
  delete_key_if_empty("E\\Missing");
  EXPECT_TRUE(open_user_key("E\\Default").has_value());
  EXPECT_TRUE(open_user_key("E\\Parent").has_value());
  EXPECT_FALSE(open_user_key("E\\Empty").has_value());
}

TEST_F(Registry, DamagedHiveIsReportedAndNeverOverwritten) {
  spit(hive_path(), "{\"veltrix-registry\": 1, \"root\": {\"name\": \"\", \"values\": [");
  const std::string before = slurp(hive_path());
  auto k = create_user_key("Software\\X");
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error(), kHiveDamaged);
  EXPECT_TRUE(hive_damaged());
  EXPECT_FALSE(open_user_key("Software").has_value());
  EXPECT_FALSE(delete_key_tree("Software"));
  EXPECT_EQ(slurp(hive_path()), before);
}

// Two processes add values to one key at the same time; the lock must make
// every change survive.
TEST_F(Registry, TwoWritersLoseNothing) {
  ASSERT_TRUE(create_user_key("Shared"));
  constexpr int kEach = 60;
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      auto k = open_user_key("Shared");
      bool ok = k.has_value();
      for (int i = 0; ok && i < kEach; ++i)
        ok = static_cast<bool>(set_sz_value(*k, "w" + std::to_string(w) + "-" + std::to_string(i), "x"));
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto k = open_user_key("Shared");
  ASSERT_TRUE(k);
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(query_string_value(*k, "w" + std::to_string(w) + "-" + std::to_string(i))) << w << " " << i;
}

// A writer killed after writing its temporary file but before renaming it
// leaves the previous hive whole; the next writer carries on.
TEST_F(Registry, CrashWhileWritingKeepsTheOldHive) {
  Key k = must_create("Crash");
  ASSERT_TRUE(set_sz_value(k, "kept", "1"));
  const std::string before = slurp(hive_path());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    detail::set_hive_commit_hook([] { ::raise(SIGKILL); });
    (void)set_sz_value(k, "lost", "2");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(slurp(hive_path()), before);
  EXPECT_FALSE(query_string_value(k, "lost"));
  ASSERT_TRUE(set_sz_value(k, "after", "3"));
  EXPECT_EQ(query_string_value(k, "kept")->text, "1");
  EXPECT_EQ(query_string_value(k, "after")->text, "3");
  EXPECT_EQ(mode_of(hive_path()), 0600u);
}

TEST_F(Registry, TooDeepIsRefusedAndTheHiveStaysReadable) {
  std::string deep = "K";
  for (int i = 0; i < 600; ++i) deep += "\\K";
  EXPECT_FALSE(create_user_key(deep));
  std::string ok = "K";
  for (int i = 0; i < 500; ++i) ok += "\\K";
  ASSERT_TRUE(create_user_key(ok));
  EXPECT_TRUE(open_user_key(ok).has_value());
}

// A hive left with nothing in it goes; a link where the hive belongs stays,
// whatever it leads to.
TEST_F(Registry, OnlyAnEmptyHiveOfOursIsForgotten) {
  const std::string empty = "{\"veltrix-registry\": 1, \"root\": {\"name\": \"\", \"values\": [], \"keys\": []}}\n";
  spit(root_ / "elsewhere.json", empty);
  fs::create_directories(hive_path().parent_path());
  fs::create_symlink(root_ / "elsewhere.json", hive_path());
  EXPECT_TRUE(forget_empty_hive());
  EXPECT_TRUE(fs::is_symlink(hive_path()));
  fs::remove(hive_path());
  spit(hive_path(), empty);
  EXPECT_TRUE(forget_empty_hive());
  EXPECT_FALSE(fs::exists(hive_path()));
}

TEST_F(Registry, ErrorTextForms) { EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)"); }

}  // namespace
}  // namespace setup::win
