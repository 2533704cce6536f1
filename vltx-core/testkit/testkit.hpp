// Helpers shared by the tests of several rooms.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vltx::testkit {

// The public test vectors (testdata/tlock-vectors.json), parsed once.
const nlohmann::json& tlock_vectors();

// A fresh private folder under the build tree, removed again by the caller.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace vltx::testkit

namespace vltx::testkit {

// Runs `body` without root's power over permissions: as is when the process
// is not root, else in a forked child that became the user "nobody" (the
// folder `give` is handed to that user first). Returns the body's result, or
// -1 when the child could not run it.
int run_unprivileged(const std::filesystem::path& give, int (*body)(const std::filesystem::path&));

// Runs `body` in a forked child and kills that child with SIGKILL at the
// moment the body calls `reached` (which never returns). True when the child
// died of that signal: the way to test what a crash mid-operation leaves.
bool kill_when_reached(const std::function<void(const std::function<void()>& reached)>& body);

// Runs `body` in a forked child that sees no /proc, as a chroot or a sandbox
// may: an empty file system is mounted over it in a mount namespace of the
// child's own (inside a user namespace of its own when not root). Returns
// the body's result, kCannotHideProc when this system lets the child hide
// nothing (no namespaces for this user), or -1 when the child died.
inline constexpr int kCannotHideProc = 254;
int run_without_proc(const std::function<int()>& body);

}  // namespace vltx::testkit
