#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "win/test_home.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using Processes = TempHome;

// A real child: a copy of sleep under the wanted name, running until the
// test ends it.
struct Sleeper {
  pid_t pid = -1;
  explicit Sleeper(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    pid = ::fork();
    if (pid == 0) {
      ::execl(exe.c_str(), exe.filename().c_str(), "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the child runs the new program.
    wait_until([&] {
      char buf[4096];
      ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
      return n > 0 && std::string(buf, static_cast<size_t>(n)).find(exe.filename().string()) != std::string::npos;
    });
  }
  ~Sleeper() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool listed(const std::vector<fs::path>& found, const fs::path& exe) {
  for (const auto& p : found)
    if (p == exe) return true;
  return false;
}

TEST_F(Processes, FindsOtherProgramsByName) {
  const fs::path upper = root_ / "a" / "VLTX";
  const fs::path bak = root_ / "b" / "Veltrix.bak";
  const fs::path gone = root_ / "c" / "Veltrix";
  Sleeper s1(upper), s2(bak), s3(gone);
  fs::remove(gone);  // still running: listed without the " (deleted)" mark
  auto found = find_processes_by_image({"Veltrix", "vltx"});
  EXPECT_TRUE(listed(found, upper));
  EXPECT_FALSE(listed(found, bak));
  EXPECT_TRUE(listed(found, gone));

}

}  // namespace
}  // namespace setup::win
