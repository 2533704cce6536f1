// The recycle bin: the freedesktop.org Trash standard (version 1.0).
// An item is never deleted and never copied: it is renamed into a trash
// folder on its own file system, next to an info file that says where it came
// from, so the desktop's trash can put it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "desktop/desktop.hpp"
#include "desktop/ownership.hpp"

namespace veltrix::desktop {
namespace {

// A failed system call on `where`; the item is filled in by trash_one.
Problem failed(const fs::path& where, int err) { return Problem{ProblemKind::TrashFailed, {}, where, err}; }

// Creates one folder with mode 0700 when it is missing, then checks that it
// is a real folder (not a link) that belongs to `uid`.
std::optional<Problem> ensure_private_dir(const fs::path& dir, unsigned uid) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(dir, errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return failed(dir, errno);
  if (!S_ISDIR(st.st_mode)) return failed(dir, ENOTDIR);
  if (st.st_uid != uid) return Problem{ProblemKind::TrashNotOurs, {}, dir, 0};
  return std::nullopt;
}

// Creates the folder and its missing parents; the ones made here get 0700.
std::optional<Problem> make_dirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return std::nullopt;
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto e = make_dirs(dir.parent_path())) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(dir, errno);
  return std::nullopt;
}

// RFC 2396 escaping of a path for the info file: unreserved characters and
// "/" stay, every other byte becomes %XX.
std::string escape_path(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~' || c == '/' || c == '!' || c == '*' || c == '\'' || c == '(' ||
                c == ')';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string local_deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

std::optional<dev_t> device_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The trash folder of another file system, by the freedesktop.org rules' two
// choices: `$topdir/.Trash/$uid` when `.Trash` is a real folder with the
// sticky bit (its $uid folder made and checked), else `$topdir/.Trash-$uid`.
std::optional<fs::path> topdir_trash(const fs::path& topdir, unsigned uid, std::optional<Problem>& why) {
  const fs::path shared = topdir / ".Trash";
  struct stat st {};
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const fs::path mine = shared / std::to_string(uid);
    if (!ensure_private_dir(mine, uid)) return mine;
  }
  const fs::path own = topdir / (".Trash-" + std::to_string(uid));
  if (auto e = ensure_private_dir(own, uid)) {
    why = std::move(e);
    return std::nullopt;
  }
  return own;
}

// The name of the k-th try for `base` in the trash's files folder: `base`,
// then "base.2", "base.3"... The info file adds ".trashinfo", so a name
// too long for that (a file name holds 255 bytes) is cut on a character
// boundary and given the number ("base-cut.1"); the info file's Path keeps
// the whole original name, so the item comes back with it.
std::string trash_entry_name(const std::string& base, int k) {
  constexpr std::size_t kLongest = NAME_MAX - std::char_traits<char>::length(".trashinfo");
  const std::string number = "." + std::to_string(k);
  if (base.size() + (k == 1 ? 0 : number.size()) <= kLongest) return k == 1 ? base : base + number;
  std::size_t cut = kLongest - number.size();
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut) + number;
}

// One item into one trash folder.
std::optional<Problem> trash_one_as_given(const fs::path& given, const TrashContext& context) {
  std::string text = given.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path item(text);
  if (text.empty() || text == "/" || item.filename() == "." || item.filename() == "..") {
    return Problem{ProblemKind::TrashBadPath, {}, {}, 0};
  }
  struct stat item_st {};
  if (::lstat(item.c_str(), &item_st) != 0) return failed({}, errno);

  // The absolute path names the item itself: its folder's links are
  // resolved, a link as the last part is not.
  fs::path parent = item.has_parent_path() ? item.parent_path() : fs::path(".");
  char resolved[PATH_MAX];
  if (::realpath(parent.c_str(), resolved) == nullptr) return failed({}, errno);
  const fs::path absolute = fs::path(resolved) / item.filename();
  const std::string base = item.filename().string();

  fs::path trash;
  std::string original;  // the Path= value before escaping
  std::optional<fs::path> topdir = context.foreign_topdir ? context.foreign_topdir(absolute) : std::nullopt;
  if (!topdir) {
    if (auto e = make_dirs(context.home_trash)) return e;
    trash = context.home_trash;
    original = absolute.string();
  } else {
    std::optional<Problem> why;
    auto t = topdir_trash(*topdir, context.uid, why);
    if (!t) return why;
    trash = *t;
    original = absolute.lexically_relative(*topdir).string();
    if (original.empty() || original.starts_with("..")) original = absolute.string();
  }
  for (const char* sub : {"files", "info"}) {
    if (auto e = ensure_private_dir(trash / sub, context.uid)) return e;
  }

  const std::string body = "[Trash Info]\nPath=" + escape_path(original) +
                           "\nDeletionDate=" + (context.deletion_date ? context.deletion_date() : local_deletion_date()) +
                           "\n";
  for (int k = 1; k < 100000; ++k) {
    const std::string name = trash_entry_name(base, k);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path target = trash / "files" / name;
    // The info file made with O_EXCL reserves the name against other programs.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failed(info, errno);
    }
    // Made here and written whole: this info file alone, still holding
    // what was written, is taken back when the move fails.
    const std::optional<FileIdentity> made = identity_of(fd);
    const auto take_back = [&] {
      if (made) (void)remove_if_ours(info, MadeHereHolding{*made, body});
    };
    std::size_t written = 0;
    while (written < body.size()) {
      ssize_t n = ::write(fd, body.data() + written, body.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = n < 0 ? errno : EIO;
        ::close(fd);
        take_back();
        return failed(info, err);
      }
      written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      int err = errno;
      take_back();
      return failed(info, err);
    }
    // Never over a file already there (a stray one without its info file):
    // the next name is tried.
    if (const int err = rename_no_replace(absolute, target, context.rename_calls); err != 0) {
      take_back();
      if (err == EEXIST) continue;
      if (err == EXDEV) return Problem{ProblemKind::TrashOtherDisk, {}, {}, err};
      return failed({}, err);
    }
    return std::nullopt;
  }
  return Problem{ProblemKind::TrashNoFreeName, {}, {}, 0};
}

std::optional<Problem> trash_one(const fs::path& given, const TrashContext& context) {
  std::optional<Problem> problem = trash_one_as_given(given, context);
  if (problem) problem->item = given;
  return problem;
}

}  // namespace

TrashContext default_trash_context() {
  TrashContext c;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') {
    c.home_trash = fs::path(data) / "Trash";
  } else if (auto home = home_dir()) {
    c.home_trash = *home / ".local" / "share" / "Trash";
  }
  c.uid = ::geteuid();
  const fs::path home_trash = c.home_trash;
  c.foreign_topdir = [home_trash](const fs::path& path) -> std::optional<fs::path> {
    // The home trash's file system: the nearest existing folder of its path.
    fs::path probe = home_trash;
    std::optional<dev_t> home_dev;
    while (!probe.empty()) {
      if ((home_dev = device_of(probe))) break;
      if (probe == probe.parent_path()) break;
      probe = probe.parent_path();
    }
    const fs::path folder = path.parent_path();
    auto dev = device_of(folder);
    if (!dev || (home_dev && *dev == *home_dev)) return std::nullopt;
    // The mount's top folder: the highest ancestor still on that device.
    fs::path top = folder;
    while (top.has_parent_path() && top.parent_path() != top) {
      auto up = device_of(top.parent_path());
      if (!up || *up != *dev) break;
      top = top.parent_path();
    }
    return top;
  };
  return c;
}

Outcome move_to_trash(const std::vector<fs::path>& items) { return move_to_trash(items, default_trash_context()); }

Outcome move_to_trash(const std::vector<fs::path>& items, const TrashContext& context) {
  if (context.home_trash.empty() && !context.foreign_topdir) {
    return {Problem{ProblemKind::TrashNoHome, items.empty() ? fs::path() : items.front(), {}, 0}};
  }
  for (const fs::path& item : items) {
    if (context.home_trash.empty()) {
      // Without a home trash only items on other file systems can go.
      auto top = context.foreign_topdir(item);
      if (!top) return {Problem{ProblemKind::TrashNoHome, item, {}, 0}};
    }
    if (auto e = trash_one(item, context)) return {std::move(e)};
  }
  return {};
}

}  // namespace veltrix::desktop
