// The main of every test program. The library leaves process-wide settings to
// the program that hosts it, so the tests make the same ones the programs
// make: a broken pipe must come back as an error value, not end the process.
#include <gtest/gtest.h>

#include "platform/file.hpp"

int main(int argc, char** argv) {
  vltx::platform::ignore_sigpipe();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
