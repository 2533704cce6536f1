// Changes that act only while a name still holds what was looked at.
#include <sys/stat.h>
#include <unistd.h>

#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using InPlace = TempHome;

// Between the look and the change, something else takes the place: the
// change does not happen, what stands there stays, and nothing of ours is
// left beside it. When nothing moved, the change happens.
TEST_F(InPlace, AChangeActsOnlyOnWhatWasLookedAt) {
  const fs::path dir = root_ / "d";
  fs::create_directories(dir);
  const fs::path name = dir / "Veltrix.desktop";
  struct Case {
    std::string what;
    std::function<void()> before;  // what stands there at the look
    std::function<void()> between;  // what happens after it
    bool acts;
  } cases[] = {
      {"nothing, and nothing since", [] {}, [] {}, true},
      {"nothing, then a file of the user's", [] {}, [&] { spit(name, "mine"); }, false},
      {"our file, unchanged", [&] { spit(name, "ours"); }, [] {}, true},
      {"our file, then written in place", [&] { spit(name, "ours"); }, [&] { spit(name, "mine"); }, false},
      {"our file, then another moved over it",
       [&] { spit(name, "ours"); },
       [&] {
         spit(dir / "other", "mine");
         fs::rename(dir / "other", name);
       },
       false},
      {"our file, then removed", [&] { spit(name, "ours"); }, [&] { fs::remove(name); }, false},
      {"our link, unchanged", [&] { fs::create_symlink("/usr/bin/true", name); }, [] {}, true},
      {"our link, then led elsewhere",
       [&] { fs::create_symlink("/usr/bin/true", name); },
       [&] {
         fs::remove(name);
         fs::create_symlink(root_ / "mine", name);
       },
       false},
  };
  using Change = std::function<Result<bool, int>(const Standing&)>;
  const std::vector<std::pair<std::string, Change>> changes = {
      {"write", [&](const Standing& s) { return write_file_if(name, "new", 0644, s); }},
      {"link", [&](const Standing& s) { return make_link_if(name, "/usr/bin/false", s); }},
      {"remove", [&](const Standing& s) { return remove_file_if(name, s); }},
      {"remove in", [&](const Standing& s) { return remove_file_in_if(dir, "Veltrix.desktop", s); }},
  };
  for (const auto& [change_name, change] : changes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(change_name + ": " + c.what);
      fs::remove_all(dir);
      fs::create_directories(dir);
      c.before();
      const Standing looked = standing_of(name);
      c.between();
      std::error_code ec;
      const bool was_link = fs::is_symlink(name, ec);
      const std::string was = fs::exists(name) && !was_link ? slurp(name) : std::string("(none)");
      auto done = change(looked);
      if (change_name.starts_with("remove") && looked.kind == Standing::Kind::Nothing) continue;
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(done.value(), c.acts);
      if (!c.acts) {
        EXPECT_EQ(fs::is_symlink(name, ec), was_link);
        if (!was_link) {
          EXPECT_EQ(fs::exists(name) ? slurp(name) : std::string("(none)"), was);
        }
      }
      // Nothing of ours beside it: no temporary file, no old file kept.
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
      EXPECT_LE(entries, 2u);
      for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(e.path().filename().string().ends_with(".setup-tmp")) << e.path();
    }
  }
}

}  // namespace
}  // namespace setup::win
