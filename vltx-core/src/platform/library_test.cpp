// Libraries opened at run time: a symbol found, a missing library or symbol
// named in the answer.
#include "platform/library.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vltx::platform {
namespace {

TEST(SharedLibraries, OpenFindAndFail) {
  base::Result<SharedLibrary> libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc.ok()) << libc.error().text();
  auto* own_pid = reinterpret_cast<pid_t (*)()>(libc->find("getpid"));
  ASSERT_NE(own_pid, nullptr);
  EXPECT_EQ(own_pid(), ::getpid());
  EXPECT_EQ(libc->find("no_such_function_in_libc"), nullptr);

  base::Result<SharedLibrary> missing = SharedLibrary::open("libvltx-no-such-library.so.7");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("libvltx-no-such-library.so.7"), std::string::npos) << missing.error().text();
}

}  // namespace
}  // namespace vltx::platform
