/*
 * Table tests of the path helpers, each case pinning one rule: separators collapse, letter case
 * and "\" count, "." stays unresolved, and the parent chain of an absolute path ends at "/".
 */
#include "files/paths.hpp"

#include <gtest/gtest.h>

namespace veltrix::files {
namespace {

TEST(Paths, EqualComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b/", "/a/b", true},
      {"/a//b", "/a/b", true},
      {"//a/b", "/a/b", true},
      {"/", "//", true},
      {"/a/b", "/a/B", false},      // letter case counts
      {"/a\\b", "/a/b", false},     // "\" is an ordinary character
      {"/a\\b", "/a\\b", true},
      {"a/b", "/a/b", false},       // relative against absolute
      {"/a/./b", "/a/b", false},    // "." is not resolved
      {"/a/b", "/a/bc", false},
      {"", "", true},
      {"", "/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Each pair is also checked reversed, since equality must not depend on argument order.
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(Paths, ParentChainEndsAtRoot) {
  struct Case {
    const char* path;
    const char* parent;  // nullptr: none
  } cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"},   {"/a//b", "/a"}, {"//a", "/"},
      {"/", nullptr},     {"//", nullptr}, {"", nullptr}, {"a", nullptr},  {"a/b", "a"},
      {"/a\\b", "/"},
  };
  // A "\" inside a name is no separator, so "/a\\b" is a single component whose parent is "/".
  for (const Case& c : cases) {
    auto p = parent_path(c.path);
    if (c.parent == nullptr) {
      EXPECT_FALSE(p.has_value()) << c.path << " -> " << p.value_or("");
    } else {
      ASSERT_TRUE(p.has_value()) << c.path;
      EXPECT_EQ(*p, c.parent) << c.path;
    }
  }
  // Going up from any folder reaches "/" and then the drive list.
  std::string at = "/home/user/docs";
  int steps = 0;
  // Three steps: "/home/user", "/home", "/"; then "/" has no parent and the loop stops.
  while (auto p = parent_path(at)) {
    at = *p;
    ++steps;
  }
  EXPECT_EQ(at, "/");
  EXPECT_EQ(steps, 3);
}

TEST(Paths, FileNameAndJoin) {
  EXPECT_EQ(file_name("/a/b").value(), "b");
  EXPECT_EQ(file_name("/a/b/").value(), "b");
  EXPECT_EQ(file_name("b").value(), "b");
  EXPECT_FALSE(file_name("/").has_value());
  EXPECT_FALSE(file_name("").has_value());
  // No doubled slash after "/" or after a folder that already ends in one, and a "\" in the name
  // is kept as it is.
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("/a", "x"), "/a/x");
  EXPECT_EQ(join_path("/a/", "x"), "/a/x");
  EXPECT_EQ(join_path("/a", "x\\y"), "/a/x\\y");
}

TEST(Paths, ArchivePath) {
  struct Case {
    const char* path;
    bool archive;
  } cases[] = {
      {"/a/b.VLTX", true},     {"/a/b.vltx", true},  {"/a/b.Vltx", true},   {"b.vltx", true},
      {"/a/.vltx", false},     {"/a/b.vltx.bak", false}, {"/a/b.vlt", false}, {"/a/bvltx", false},
      {"/a/..", false},        {"/", false},         {"", false},           {"/a/b.vltx/", false},
      {"/a/b.vltxx", false},   {"/a/x..vltx", true}, {"/a\\b.vltx", true},
  };
  // A trailing "/" and a name that is only ".vltx" are refused; "x..vltx" counts because only the
  // last dot is read.
  for (const Case& c : cases) EXPECT_EQ(is_archive_path(c.path), c.archive) << c.path;
}

}  // namespace
}  // namespace veltrix::files
