// Changes that hold only while a name still holds what was looked at:
// right before a rename or an unlink, the name is looked at again.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.hpp"
#include "win/files_detail.hpp"
#include "win/win.hpp"

namespace setup::win {
namespace {

using detail::code_of;
using detail::open_parent_in;

std::optional<fs::path> link_target(int dir, const char* name) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlinkat(dir, name, buf.data(), buf.size());
  if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return fs::path(buf);
}

// Whether `name` in `dir` (a final link not followed) holds `expected` now.
// `moved`: it has just been renamed, which moves a file's change time, so
// only its identity, size and write time are compared.
bool holds(int dir, const char* name, const Standing& expected, bool moved = false) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return expected.kind == Standing::Kind::Nothing;
  switch (expected.kind) {
    case Standing::Kind::Nothing: return false;
    case Standing::Kind::Link: return S_ISLNK(st.st_mode) && link_target(dir, name) == expected.target;
    case Standing::Kind::File: break;
  }
  if (!S_ISREG(st.st_mode)) return false;
  const auto now = vltx::platform::stamp_of(dir, name);
  if (!now) return false;
  if (!moved) return *now == expected.stamp;
  return now->identity == expected.stamp.identity && now->size == expected.stamp.size &&
         now->modified_s == expected.stamp.modified_s && now->modified_ns == expected.stamp.modified_ns;
}

// Gives `from` (a file or link this run has just made beside `to`) the name
// `to` while `to` still holds `expected`: nothing (the name must be free),
// or a file or link that then goes. False when it no longer does: `from`
// keeps its name, for the caller to remove, and what stands at `to` stays.
// With the exchange of names, what came out is looked at after the exchange
// and given its name back at once when it is not what was expected, so a
// file put at the name up to that moment is never lost; without it (a file
// system that cannot), the name is looked at right before a plain rename.
Result<bool, int> rename_if_still(const fs::path& from, const fs::path& to, const Standing& expected) {
  if (expected.kind == Standing::Kind::Nothing) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return Err{errno};
    if (!holds(AT_FDCWD, to.c_str(), expected)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return Err{errno};
    return true;
  }
  if (!holds(AT_FDCWD, to.c_str(), expected)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (holds(AT_FDCWD, from.c_str(), expected, true)) {
      (void)::unlink(from.c_str());
      return true;
    }
    // Something else had the name at the moment of the exchange: it gets
    // it back. When even that fails, both stay as they are now.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) return Err{errno};
    return false;
  }
  if (errno == ENOENT) return false;
  if (errno != EINVAL && errno != ENOSYS) return Err{errno};
  if (!holds(AT_FDCWD, to.c_str(), expected)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return Err{errno};
  return true;
}

// The commit step of a whole-file write onto a name that must be free, or
// hold the link that was looked at: the rename makes the file take the name
// only then (a free name without a look: RENAME_NOREPLACE).
class RenameIfStill : public vltx::platform::CommitSteps {
 public:
  explicit RenameIfStill(const Standing& expected) : expected_(expected) {}
  vltx::base::Status rename_replace(const fs::path& from, const fs::path& to) override {
    if (expected_.kind == Standing::Kind::Nothing) {
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
      if (errno == EEXIST) return changed();
      if (errno != EINVAL && errno != ENOSYS) return vltx::base::Failure::from_errno(errno);
    }
    // A look right before a plain rename.
    if (!holds(AT_FDCWD, to.c_str(), expected_)) return changed();
    return vltx::platform::rename_replace(from, to);
  }
  bool was_changed() const { return changed_; }

 private:
  vltx::base::Status changed() {
    changed_ = true;
    return vltx::base::Failure::from_errno(ESTALE);
  }
  Standing expected_;
  bool changed_ = false;
};

}  // namespace

Standing standing_of(const fs::path& path) {
  Standing s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return s;
  if (S_ISLNK(st.st_mode)) {
    s.kind = Standing::Kind::Link;
    s.target = link_target(AT_FDCWD, path.c_str()).value_or(fs::path());
  } else {
    s.kind = Standing::Kind::File;
    s.stamp = vltx::platform::stamp_of(AT_FDCWD, path.c_str()).value_or(FileStamp{});
  }
  return s;
}

Result<bool, int> write_file_if(const fs::path& path, std::string_view bytes, unsigned mode, const Standing& expected) {
  // A folder, a FIFO or anything else where the file goes is never replaced.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return Err{S_ISDIR(st.st_mode) ? EISDIR : EEXIST};
  auto temp = vltx::platform::TempFile::create_beside(path, "." + path.filename().string() + ".", kTemporarySuffix,
                                                      detail::leftover_of(path, bytes));
  if (!temp.ok()) return Err{code_of(temp.error())};
  vltx::platform::TempFile& t = temp.value();
  vltx::base::Status written = t.file().set_mode(mode);
  if (written.ok()) written = t.file().write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!written.ok()) return Err{code_of(written.error())};
  bool replaced = false;
  if (expected.kind == Standing::Kind::File) {
    // The file looked at, held open: the core's commit gives the new file
    // its name only while the name still leads to that file, unchanged.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const vltx::platform::File held(fd);
    if (vltx::platform::stamp_of(fd) != expected.stamp) return false;
    vltx::platform::CommitSteps steps;
    auto over = t.commit_over(path, held, expected.stamp, steps, replaced);
    if (!over.ok()) {
      // A folder that could not be synced after the rename: the file is in place.
      if (replaced) return true;
      return Err{code_of(over.error())};
    }
    return over.value() == vltx::platform::TempFile::Over::Replaced;
  }
  RenameIfStill steps(expected);
  vltx::base::Status committed = t.commit(path, steps, replaced);
  if (steps.was_changed()) return false;
  if (!committed.ok() && !replaced) return Err{code_of(committed.error())};
  return true;
}

Result<bool, int> make_link_if(const fs::path& link, const fs::path& target, const Standing& expected) {
  const fs::path tmp =
      link.parent_path() / vltx::platform::make_temp_name("." + link.filename().string() + ".", kTemporarySuffix);
  {
    // Registered while it is ours alone: a signal that ends the run
    // removes it. From the rename on, the temporary name may hold what had
    // the link's name, which no signal handler may remove.
    vltx::platform::PendingRemoval pending(tmp);
    if (::symlink(target.c_str(), tmp.c_str()) != 0) return Err{errno};
  }
  auto done = rename_if_still(tmp, link, expected);
  // Not given the link's name: it is still the link just made. (When even
  // the swap back failed, it holds what had the name, and stays.)
  if (done && !done.value()) (void)::unlink(tmp.c_str());
  return done;
}

namespace {

// Removes `name` (in `dir`) while it holds `expected`. The name is first
// moved aside to a temporary name of ours, never over anything, and what
// was moved is looked at again: only that goes, so a file put at the name
// up to the move is never lost; anything else gets its name back (or, when
// the name was taken once more meanwhile, stays under the temporary name,
// and the removal fails). A file system without that rename gets a look
// right before a plain unlink.
Result<bool, int> take_away(int dir, const std::string& name, const Standing& expected) {
  if (!holds(dir, name.c_str(), expected)) return false;
  const fs::path named(name);
  const std::string aside =
      (named.parent_path() /
       vltx::platform::make_temp_name("." + named.filename().string() + ".", kTemporarySuffix))
          .string();
  if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return Err{errno};
    if (!holds(dir, name.c_str(), expected)) return false;
    if (::unlinkat(dir, name.c_str(), 0) != 0) return Err{errno};
    return true;
  }
  if (holds(dir, aside.c_str(), expected, true)) {
    if (::unlinkat(dir, aside.c_str(), 0) == 0) return true;
    const int error = errno;
    (void)::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
    return Err{error};
  }
  if (::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) return Err{EEXIST};
  return false;
}

}  // namespace

Result<bool, int> remove_file_if(const fs::path& path, const Standing& expected) {
  return take_away(AT_FDCWD, path.string(), expected);
}

Result<bool, int> remove_file_in_if(const fs::path& folder, std::string_view relative, const Standing& expected) {
  std::string name;
  const int dir = open_parent_in(folder, relative, name);
  if (dir < 0) return Err{errno};
  vltx::platform::File held(dir);
  return take_away(dir, name, expected);
}

namespace {

bool same_standing(const Standing& a, const Standing& b) {
  return a.kind == b.kind && (a.kind != Standing::Kind::File || a.stamp == b.stamp) &&
         (a.kind != Standing::Kind::Link || a.target == b.target);
}

}  // namespace

Result<std::string, int> read_state_file(const fs::path& path, std::size_t limit, Standing& seen) {
  // Looked at on both sides of the reading: what was read is what stood.
  // A reader that holds no lock may meet a run that writes the file anew
  // meanwhile (whole, by a rename): it reads the new file.
  constexpr int kTries = 100;
  for (int tries = 1;; ++tries) {
    const Standing before = standing_of(path);
    auto text = read_file(path, limit);
    const Standing after = standing_of(path);
    if (same_standing(before, after)) {
      seen = after;
      return text;
    }
    if (tries == kTries) return Err{kChangedMeanwhile};
  }
}

Result<void, int> write_state_file(const fs::path& path, std::string_view bytes, Standing& seen) {
  auto written = write_file_if(path, bytes, 0600, seen);
  if (!written) return Err{written.error()};
  if (!written.value()) return Err{kChangedMeanwhile};
  seen = standing_of(path);
  return {};
}

Result<void, int> remove_state_file(const fs::path& path, Standing& seen) {
  if (seen.kind == Standing::Kind::Nothing) return {};
  auto removed = remove_file_if(path, seen);
  if (!removed) return Err{removed.error()};
  if (!removed.value()) return Err{kChangedMeanwhile};
  seen = Standing{};
  return {};
}

}  // namespace setup::win
