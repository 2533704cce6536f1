// The program's folders, the preferred UI languages and where view folders go.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "desktop/desktop.hpp"
#include "desktop/places.hpp"

namespace veltrix::desktop {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A set, non-empty value.
std::optional<std::string> env_value(const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// A folder that belongs to us, is a real folder (not a link) and that no one
// else may write into: what the runtime folder must be before we trust it.
bool is_private_dir(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// "pt_BR.UTF-8@euro" -> "pt_BR"; "C" and "POSIX" -> none.
std::optional<std::string> locale_language(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  return name;
}

}  // namespace

std::optional<fs::path> home_dir() {
  auto home = env_value("HOME");
  if (home && (*home)[0] == '/') return fs::path(*home);
  // Without HOME, the account's own entry; a shared folder is no substitute.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

fs::path temp_dir() {
  auto tmp = env_value("TMPDIR");
  if (tmp && (*tmp)[0] == '/') return fs::path(*tmp);
  return fs::path("/tmp");
}

vltx::base::Result<fs::path> app_data_dir() {
  if (auto appdata = env_value("APPDATA")) return fs::path(*appdata) / "Veltrix";
  auto config = env_value("XDG_CONFIG_HOME");
  if (config && (*config)[0] == '/') return fs::path(*config) / "Veltrix";
  if (auto home = home_dir()) return *home / ".config" / "Veltrix";
  // A shared folder: another user could have made the folder first, or a
  // link in its place, and aimed our files at theirs. Only a folder that
  // is ours alone serves; the sticky temporary folder keeps others from
  // moving it away afterwards.
  const fs::path shared = temp_dir() / "Veltrix";
  if (::mkdir(shared.c_str(), 0700) != 0 && errno != EEXIST) {
    return vltx::base::Failure::from_errno(errno).context(shared.native());
  }
  struct stat st {};
  if (::lstat(shared.c_str(), &st) != 0) return vltx::base::Failure::from_errno(errno).context(shared.native());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return vltx::base::Failure::from_errno(EACCES).context(shared.native());
  }
  return shared;
}

std::optional<fs::path> program_dir() {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  // A program file replaced while it runs reads as "... (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) buffer.resize(buffer.size() - kDeleted.size());
  fs::path exe(buffer);
  if (!exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  auto add = [&out](const std::string& item) {
    auto lang = locale_language(item);
    if (lang && std::find(out.begin(), out.end(), *lang) == out.end()) out.push_back(*lang);
  };
  if (auto list = env_value("LANGUAGE")) {
    std::size_t start = 0;
    while (start <= list->size()) {
      std::size_t colon = list->find(':', start);
      if (colon == std::string::npos) colon = list->size();
      add(list->substr(start, colon - start));
      start = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env_value(name)) {
      add(*v);
      break;
    }
  }
  return out;
}

std::optional<fs::path> view_runtime_place(bool make) {
  auto runtime = env_value("XDG_RUNTIME_DIR");
  if (!runtime || (*runtime)[0] != '/' || !is_private_dir(*runtime)) return std::nullopt;
  const fs::path place = fs::path(*runtime) / "Veltrix";
  if (make && ::mkdir(place.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_dir(place)) return std::nullopt;
  return place;
}

int rename_no_replace(const fs::path& from, const fs::path& to, const RenameCalls& calls) {
  const int flagged = calls.rename_flagged ? calls.rename_flagged(from, to)
                                           : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (flagged != 0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // A file system without the flag: a hard link fails on an existing name
    // just the same, then the old name goes. A folder cannot be linked: it
    // is renamed when nothing is there, looked at right before (an empty
    // folder made at `to` between the look and the rename is replaced).
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      struct stat there {};
      if (::lstat(to.c_str(), &there) == 0) return EEXIST;
      if (errno != ENOENT) return errno;
      if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    } else {
      if (::link(from.c_str(), to.c_str()) != 0) return errno;
      if (calls.after_link) calls.after_link();
      // The old name goes only while it still names the item that was
      // linked, looked at in its folder right before (a file put there
      // between the look and the removal would go). Another file in its
      // place stays: the item itself is in the trash already.
      const fs::path folder = from.has_parent_path() ? from.parent_path() : fs::path(".");
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int failed = dir < 0 ? errno : 0;
      if (dir >= 0) {
        const std::string name = from.filename().native();
        struct stat now {};
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino &&
            (calls.unlink_at ? calls.unlink_at(dir, name.c_str()) : ::unlinkat(dir, name.c_str(), 0)) != 0) {
          failed = errno;
        }
        ::close(dir);
      }
      if (failed != 0) {
        // Still in its place: the link in the trash goes again (while it is
        // the item's), and the move failed.
        struct stat linked {};
        if (::lstat(to.c_str(), &linked) == 0 && linked.st_dev == st.st_dev && linked.st_ino == st.st_ino) {
          (void)::unlink(to.c_str());
        }
        return failed;
      }
    }
  }
  const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);  // the name is in place either way; the sync only makes it last
    ::close(fd);
  }
  return 0;
}

}  // namespace veltrix::desktop
