// Environment, folders, files and started programs.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/utf8.hpp"
#include "platform/file.hpp"
#include "platform/signals.hpp"
#include "platform/whole_file.hpp"
#include "win/files_detail.hpp"
#include "win/win.hpp"

// Wraps POSIX calls for the installer: environment lookups, file and folder queries, content
// digests, removal of dead runs' temporary files, path comparison and detached program starts.
// Errors travel as errno codes in Result values, which system_error_text and Failures turn into
// shown text. A signal handler writes a line that say_on_ending_signal prepares in advance.
// temporary_target recognises temporary names, and remove_leftovers deletes them only after
// leftover_test accepts their content. PathResolver caches resolved forms so at_or_above can
// compare written and link-resolved paths, and environ hands this process's environment to started
// programs.
extern char** environ;

namespace setup::win {

std::string system_error_text(int code) {
  // kChangedMeanwhile is a code of this program rather than an errno, so it is checked first and
  // never reaches strerror.
  if (code == kChangedMeanwhile) return "another program changed it while the installer ran, so it was left as it is";
  // For example, code 13 reads as the C library's text for it followed by " (os error 13)".
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string path_text(const fs::path& path) { return path.string(); }

std::string shown_path(const fs::path& path) { return vltx::base::visible_text(path.string()); }

// Each failure is kept as "shown path: reason" and reported only when status() is asked.
void Failures::add(const fs::path& path, int code) { texts_.push_back(shown_path(path) + ": " + system_error_text(code)); }

Status Failures::status() const {
  if (texts_.empty()) return {};
  std::string joined;
  // Texts are joined with "; ", so "a: x" and "b: y" give "a: x; b: y".
  for (const auto& t : texts_) joined += (joined.empty() ? "" : "; ") + t;
  return Err{joined};
}

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable gives nullopt, while a set but empty one gives an empty string; callers that
  // need a value must check for both.
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

namespace {

std::optional<fs::path> non_empty_env_path(const char* name) {
  auto v = env_var(name);
  // Unset and empty are treated alike, so HOME="" falls through to the next source.
  if (!v || v->empty()) return std::nullopt;
  return normal_full_path(*v);
}

}  // namespace

bool on_process_path(const fs::path& folder) {
  auto path = env_var("PATH");
  if (!path) return false;
  const std::string key = normalize_path_key(folder);
  std::string_view rest = *path;
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Empty and relative entries never match. For example, with PATH "/usr/bin::bin:/opt/x" and
    // folder /opt/x, the empty entry and "bin" are skipped and "/opt/x" matches.
    if (!entry.empty() && is_full_path(std::string(entry)) && normalize_path_key(std::string(entry)) == key) return true;
    // The last entry has no colon, and substr(0, npos) has already taken all of it.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<fs::path> local_app_data() {
  // The order is LOCALAPPDATA, then an absolute XDG_DATA_HOME, then HOME/.local/share, and the
  // first usable one wins.
  if (auto v = non_empty_env_path("LOCALAPPDATA")) return v;
  // A relative XDG variable is ignored, as the XDG base-directory rules require.
  if (auto v = non_empty_env_path("XDG_DATA_HOME"); v && is_full_path(*v)) return v;
  if (auto home = non_empty_env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> user_profile() {
  // USERPROFILE wins when it is set and non-empty; otherwise HOME is used.
  if (auto v = non_empty_env_path("USERPROFILE")) return v;
  return non_empty_env_path("HOME");
}

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  auto add = [&](std::string_view s) {
    // "C", "POSIX" and "C.UTF-8"-style values name no language. Empty pieces such as those from
    // "de::fr" are dropped as well.
    if (s.empty() || s == "C" || s == "POSIX" || s.starts_with("C.")) return;
    out.emplace_back(s);
  };
  // LANGUAGE is a colon-separated list, honoured only with a real locale.
  if (auto v = env_var("LANGUAGE")) {
    std::string_view rest = *v;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      add(rest.substr(0, colon));
      // The last piece has no colon after it.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Only the first non-empty variable of the three is taken, and it comes after any LANGUAGE
  // pieces. LANGUAGE="de:fr" with LANG="en_US.UTF-8" gives de, fr, en_US.UTF-8, and duplicates are
  // not removed.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env_var(name); v && !v->empty()) {
      add(*v);
      break;
    }
  }
  return out;
}

Result<fs::path, int> running_program_path() {
  std::string buf(4096, '\0');
  // readlink writes no terminating null, so the returned length alone sizes the result.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Err{errno};
  // A result that fills the whole buffer may be cut short, so it is reported as ENAMETOOLONG.
  if (static_cast<size_t>(n) >= buf.size()) return Err{ENAMETOOLONG};
  buf.resize(static_cast<size_t>(n));
  return fs::path(buf);
}

Kind path_kind(const fs::path& path) {
  struct stat st {};
  // lstat is used, so a link is Other and is never judged by its target. Any lstat failure,
  // including a permission error, reads as Missing.
  if (::lstat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

std::optional<std::uint64_t> file_size(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file gives that file's size; anything that is not a
  // regular file gives nullopt.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void, int> create_folders(const fs::path& path) {
  // An empty path is refused with ENOENT rather than being treated as the current folder.
  if (path.empty()) return Err{ENOENT};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // stat follows links, so a link to a folder counts as an existing folder.
    if (S_ISDIR(st.st_mode)) return {};
    return Err{ENOTDIR};
  }
  fs::path parent = path.parent_path();
  // Recursion stops at the root, whose parent is itself, or at a bare relative name, whose parent
  // is empty.
  if (!parent.empty() && parent != path) {
    auto r = create_folders(parent);
    if (!r) return r;
  }
  // EEXIST is tolerated because the folder may appear between the stat and the mkdir. The stat
  // that follows confirms it really is a folder, and the 0755 mode is still reduced by the umask.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return Err{errno};
  if (::stat(path.c_str(), &st) != 0) return Err{errno};
  if (!S_ISDIR(st.st_mode)) return Err{ENOTDIR};
  return {};
}

Result<void, int> create_private_folders(const fs::path& path) {
  auto made = vltx::platform::make_private_folders(path);
  // A failure without a system code is reported as ENOTDIR.
  if (!made.ok()) return Err{made.error().system_error() != 0 ? made.error().system_error() : ENOTDIR};
  return {};
}

namespace {

// The line a run says when a signal ends it: set before the run, written
// from the signal handler (so with write(2) alone, from a buffer of its own).
char g_ending_line[4096];
// The size drops to zero while the buffer is rewritten, so the handler never writes a half-copied
// line.
std::atomic<std::size_t> g_ending_size{0};

void say_ending_line() noexcept {
  const std::size_t size = g_ending_size.load();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDERR_FILENO, g_ending_line + done, size - done);
    // A failed or zero-byte write ends the attempt, and EINTR is not retried here.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void handle_ending_signals() { vltx::platform::handle_ending_signals(say_ending_line); }

void say_on_ending_signal(std::string_view line) {
  // The size is zeroed first, so a signal arriving during the copy writes nothing instead of a mix
  // of the old and new lines.
  g_ending_size.store(0);
  // Lines longer than the 4096-byte buffer are cut to fit.
  const std::size_t size = std::min(line.size(), sizeof g_ending_line);
  std::memcpy(g_ending_line, line.data(), size);
  g_ending_size.store(size);
}

namespace detail {

// A failure that carries no system code maps to EEXIST.
int code_of(const vltx::base::Failure& f) { return f.system_error() != 0 ? f.system_error() : EEXIST; }

}  // namespace detail

using detail::code_of;

namespace {

// The size and digest of the regular file open as `fd`, read from its start.
Result<FileFacts, int> digest_of(int fd) {
  // Reading starts at the descriptor's current offset, so callers rewind or pass a freshly opened
  // descriptor.
  FileFacts facts;
  Sha256 digest;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried; any other error ends the digest.
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (n == 0) break;
    facts.size += static_cast<std::uint64_t>(n);
    digest.update({buf, static_cast<size_t>(n)});
  }
  facts.sha256 = digest.hex();
  return facts;
}

// Whether a dead run's leftover under a temporary name for `target` (in its
// folder) is ours: it holds the start of exactly the bytes we write under
// that name (or all of them), or exactly a whole content the record names
// at the target (what a run killed before its rename had planned). The
// installer's settings and record change with every run, so their
// leftovers, in the installer's own state folder only, are told by the
// bytes every one of them starts with.
vltx::platform::LeftoverContent leftover_test(const fs::path& target, const KnownContent& known,
                                              const RecordedContent& recorded, bool state_folder) {
  // Copies of target, known, recorded and state_folder are captured, so the returned test outlives
  // this call.
  return [target, known, recorded, state_folder](vltx::platform::File& file) {
    const std::string name = target.filename().string();
    // Each test reads from the start.
    auto rewind = [&] { return ::lseek(file.fd(), 0, SEEK_SET) == 0; };
    if (known)
      if (auto whole = known(target); whole && rewind() && vltx::platform::holds_beginning_of(file, *whole, false))
        return true;
    // Only recorded entries whose byte count equals the file's size are digested. With entries
    // (100, h1) and (2048, h2), a 2048-byte file is read once.
    if (recorded) {
      struct stat st {};
      if (::fstat(file.fd(), &st) != 0) return false;
      const auto size = static_cast<std::uint64_t>(st.st_size);
      for (const auto& [bytes, sha256] : recorded(target))
        if (bytes == size && rewind())
          if (auto facts = digest_of(file.fd()); facts && facts.value().sha256 == sha256) return true;
    }
    if (!state_folder || !rewind()) return false;
    if (name == "registry.json") return vltx::platform::holds_beginning_of(file, "{\n\t\"root\": {\n", true);
    if (name == "installed.json") return vltx::platform::holds_beginning_of(file, "{\n\t\"desktop\": [", true);
    return false;
  };
}

// The state folder is the parent of hive_path(); an empty hive path means no folder counts as one.
bool is_state_folder(const fs::path& folder) {
  const fs::path hive = hive_path();
  return !hive.empty() && paths_equal(folder, hive.parent_path());
}

}  // namespace

// The bytes about to be written serve as the known content for this target, and no recorded
// contents are consulted.
vltx::platform::LeftoverContent detail::leftover_of(const fs::path& target, std::string_view bytes) {
  return leftover_test(
      target, [bytes](const fs::path&) -> std::optional<std::string_view> { return bytes; }, {},
      is_state_folder(target.parent_path()));
}

Result<void, int> remove_folder(const fs::path& path) {
  // rmdir may report a non-empty folder as either EEXIST or ENOTEMPTY, so callers only ever see
  // ENOTEMPTY.
  if (::rmdir(path.c_str()) != 0) return Err{errno == EEXIST ? ENOTEMPTY : errno};
  return {};
}

Result<std::vector<std::string>, int> list_folder(const fs::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Err{errno};
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only a cleared errno tells the two apart.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // errno is saved before closedir can change it.
  int err = errno;
  ::closedir(dir);
  if (err != 0) return Err{err};
  return names;
}

Result<std::string, int> read_file(const fs::path& path, std::size_t limit) {
  auto text = vltx::platform::read_whole_file(path, limit);
  if (!text.ok()) return Err{code_of(text.error())};
  return std::move(text).value();
}

namespace detail {

// Walks the relative path one folder at a time with O_NOFOLLOW, so no link inside it is followed.
// For folder "/opt/v" and relative "lib/x/a.so", it opens lib, then x, and returns x's descriptor
// with name set to "a.so". The caller closes the descriptor.
int open_parent_in(const fs::path& folder, std::string_view relative, std::string& name) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  std::string_view rest = relative;
  for (;;) {
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    const std::string part(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno from openat is kept across the close of the previous folder, so callers see the open's
    // error.
    const int err = errno;
    ::close(dir);
    errno = err;
    if (next < 0) return -1;
    dir = next;
  }
  name = std::string(rest);
  return dir;
}

}  // namespace detail

using detail::open_parent_in;

namespace {

// The stamp combines identity (device and inode), size, and modification and change times to the
// nanosecond; a change of any of these counts as a different file state.
FileStamp stamp_of(const struct stat& st) {
  return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
          static_cast<std::uint64_t>(st.st_size),
          st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

// Opens the regular file `name` in the open folder `dir` without following
// a link and without waiting on a FIFO; EINVAL for anything but a regular file.
int open_regular_at(int dir, const char* name) {
  // O_NONBLOCK keeps a FIFO at the name from blocking the open.
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // fstat checks what was actually opened, not what the name holds at a later moment.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

Result<FileFacts, int> file_facts_in(const fs::path& folder, std::string_view relative, const FileFacts* known) {
  std::string name;
  const int dir = open_parent_in(folder, relative, name);
  if (dir < 0) return Err{errno};
  const int fd = open_regular_at(dir, name.c_str());
  // errno is captured before close(dir) can overwrite it.
  const int open_error = errno;
  ::close(dir);
  if (fd < 0) return Err{open_error};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Err{err};
  }
  // An unchanged stamp lets the caller's earlier facts stand without reading the file again.
  if (known != nullptr && known->stamp == stamp_of(st)) {
    ::close(fd);
    return *known;
  }
  auto facts = digest_of(fd);
  ::close(fd);
  // The stamp comes from the fstat taken before reading.
  if (facts) facts.value().stamp = stamp_of(st);
  return facts;
}

Result<PathFacts, int> path_facts(const fs::path& path, const PathFacts* known) {
  PathFacts facts;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A missing path is not an error; it yields default facts.
    if (is_not_found(errno)) return facts;
    return Err{errno};
  }
  if (S_ISDIR(st.st_mode)) {
    facts.kind = Kind::Folder;
    return facts;
  }
  facts.kind = Kind::Other;
  // The link's own target text is recorded, and the link is not followed.
  if (S_ISLNK(st.st_mode)) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Err{errno};
    if (static_cast<size_t>(n) >= buf.size()) return Err{ENAMETOOLONG};
    buf.resize(static_cast<size_t>(n));
    facts.target = fs::path(buf);
    return facts;
  }
  // FIFOs, sockets and devices stay Other and are never opened.
  if (!S_ISREG(st.st_mode)) return facts;
  const int fd = open_regular_at(AT_FDCWD, path.c_str());
  if (fd < 0) {
    // Replaced by something else since it was looked at.
    if (errno == EINVAL || errno == ELOOP) return facts;
    return Err{errno};
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int err = errno;
    ::close(fd);
    return Err{err};
  }
  // Earlier facts are reused only when they describe a regular file with the very same stamp.
  if (known != nullptr && known->kind == Kind::File && known->stamp == stamp_of(opened)) {
    ::close(fd);
    return *known;
  }
  auto digest = digest_of(fd);
  ::close(fd);
  if (!digest) return Err{digest.error()};
  facts.kind = Kind::File;
  facts.size = digest.value().size;
  facts.sha256 = std::move(digest.value().sha256);
  facts.stamp = stamp_of(opened);
  return facts;
}

std::optional<std::string> temporary_target(std::string_view name) {
  // ".{target}." + the random part + the suffix; the random part checks
  // itself, so only a name we made passes.
  constexpr std::size_t kRandom = 24;
  // The minimum length is a dot, one target character, a dot, 24 random characters and the suffix.
  if (!name.starts_with('.') || name.size() < 2 + 1 + kRandom + kTemporarySuffix.size()) return std::nullopt;
  // For example, a 40-character name with an 8-character suffix leaves 40-2-24-8 = 6 characters
  // for the target.
  const std::size_t target_size = name.size() - 2 - kRandom - kTemporarySuffix.size();
  const std::string target(name.substr(1, target_size));
  if (!vltx::platform::is_temp_name(name, "." + target + ".", kTemporarySuffix)) return std::nullopt;
  return target;
}

void remove_leftovers(const std::vector<fs::path>& folders, const KnownContent& known, const RecordedContent& recorded,
                      const OurProgram& our_program) {
  // Folders that cannot be listed or opened are skipped silently.
  for (const auto& folder : folders) {
    auto names = list_folder(folder);
    if (!names) continue;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    const bool state = is_state_folder(folder);
    std::vector<std::string> done;
    for (const auto& name : names.value()) {
      auto target = temporary_target(name);
      if (!target) continue;
      // path_kind does not follow links, so a link left under a temporary name lands here and
      // never reaches the content tests.
      if (path_kind(folder / name) == Kind::Other) {
        // A link a dead run was about to rename over ~/.local/bin's: it
        // leads to the program of its target's name in an installation of
        // ours. No other run writes now.
        const bool program = *target == kGuiProgram || *target == kConsoleProgram || *target == kSetupProgram;
        std::error_code ec;
        const fs::path to = fs::read_symlink(folder / name, ec);
        // The link goes only when the target is one of the three program names, the link is
        // readable, it leads to a file of that same name, and our_program accepts it.
        if (program && !ec && to.filename() == *target && our_program && our_program(to))
          (void)::unlinkat(dir, name.c_str(), 0);
        continue;
      }
      // One call to remove_dead_temp_files covers every temporary name of a target, so each target
      // is handled once.
      if (std::find(done.begin(), done.end(), *target) != done.end()) continue;
      done.push_back(*target);
      // Only files that no live run holds and whose content is what we
      // write under that name.
      vltx::platform::remove_dead_temp_files(dir, "." + *target + ".", kTemporarySuffix,
                                             leftover_test(folder / *target, known, recorded, state));
    }
    ::close(dir);
  }
}

bool holds_leftover(const fs::path& folder, const std::string& name, const KnownContent& known) {
  auto target = temporary_target(name);
  if (!target) return false;
  // O_NOFOLLOW makes a link fail to open, so holds_leftover returns false for it.
  const int fd = ::open((folder / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  vltx::platform::File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // No recorded contents are given here, so only the known content and the state-file openings
  // decide.
  return leftover_test(folder / *target, known, {}, is_state_folder(folder))(file);
}

std::vector<fs::path> missing_folders(const std::vector<fs::path>& folders) {
  std::vector<fs::path> missing;
  // Each folder is looked at once: where a walk up reaches one looked at
  // before, the rest of the way was looked at too.
  std::set<std::string> seen;
  for (const auto& folder : folders) {
    // Walks up from each folder, collecting missing ones deepest first, until it reaches one that
    // exists or one already seen. For /a/b/c and /a/b/d with only /a present, this gives /a/b/c,
    // /a/b, /a/b/d.
    for (fs::path f = folder; !f.empty() && f != f.parent_path(); f = f.parent_path()) {
      if (!seen.insert(f.string()).second || path_kind(f) != Kind::Missing) break;
      missing.push_back(f);
    }
  }
  return missing;
}

// ETXTBSY and EBUSY also count, since a file in use can block a change just as permissions do.
bool is_access_error(int code) { return code == EACCES || code == EPERM || code == ETXTBSY || code == EBUSY; }

bool is_not_found(int code) { return code == ENOENT || code == ENOTDIR; }

// Only a leading "/" makes a path full; an empty path is never full.
bool is_full_path(const fs::path& path) { return !path.empty() && path.native().front() == '/'; }

namespace {

// Paths are compared part by part after lexical normalisation, so "/opt/v" is above "/opt/v/bin"
// and equal to itself, but not above "/opt/vx".
bool names_at_or_above(const fs::path& folder, const fs::path& inside) {
  const fs::path a = folder.lexically_normal(), b = inside.lexically_normal();
  auto bi = b.begin();
  for (const auto& part : a) {
    if (part.empty()) continue;  // a trailing "/"
    if (bi == b.end() || *bi != part) return false;
    ++bi;
  }
  return true;
}

}  // namespace

PathForms PathResolver::forms(const fs::path& path) {
  // A relative path is only normalised; it is never resolved against the current folder.
  PathForms forms{path.lexically_normal(), {}};
  forms.resolved = is_full_path(forms.written) ? resolve(forms.written) : forms.written;
  return forms;
}

fs::path PathResolver::resolve(const fs::path& normal) {
  const fs::path parent = normal.parent_path();
  // The root is its own parent and resolves to itself, which ends the recursion.
  if (parent == normal) return normal;  // the root
  // Results are cached per resolver, so shared ancestors are looked at once.
  if (auto it = known_.find(normal.native()); it != known_.end()) return it->second;
  fs::path resolved;
  struct stat st {};
  // A failed lstat counts as not a link, so a missing name resolves under its parent.
  const bool link = ::lstat(normal.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (link) {
    // Where a link leads: looked up whole (rare on the way to our folders).
    std::error_code ec;
    // On error, the link's own path stands in place of where it leads.
    resolved = fs::weakly_canonical(normal, ec);
    if (ec) resolved = normal;
  } else {
    // A folder, a file or nothing is where its parent leads, under its name.
    resolved = resolve(parent) / normal.filename();
  }
  known_.emplace(normal.native(), resolved);
  return resolved;
}

// Each call uses a fresh resolver, so nothing is cached between calls.
PathForms path_forms(const fs::path& path) { return PathResolver().forms(path); }

bool at_or_above(const PathForms& folder, const PathForms& inside) {
  // A match in either the written or the resolved forms is enough.
  return names_at_or_above(folder.written, inside.written) || names_at_or_above(folder.resolved, inside.resolved);
}

bool at_or_above(const fs::path& folder, const fs::path& inside) {
  // The cheap lexical check runs first; the file system is consulted only when it fails.
  if (names_at_or_above(folder, inside)) return true;
  return at_or_above(path_forms(folder), path_forms(inside));
}

namespace {

// Standard input, output and error of a started program: /dev/null, so a
// detached child never holds the caller's pipes open.
bool spawn_detached(const std::vector<std::string>& argv, const fs::path& cwd, bool search_path) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&fa) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return false;
  }
  // Failures of the file actions are not checked; posix_spawn would report them.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawn_file_actions_addchdir_np is a GNU extension; an empty folder keeps the caller's
  // working folder.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // POSIX_SPAWN_SETSID starts the child in a new session, detached from the installer's terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  // posix_spawn wants non-const pointers; argv's strings outlive the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ)
                       : posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // Success means only that the program started; it is never waited for.
  return rc == 0;
}

}  // namespace

bool start_program(const fs::path& program, const fs::path& working_folder) {
  // The program gets no arguments beyond its own path and is not looked up on PATH.
  return spawn_detached({program.string()}, working_folder, false);
}

// Has no work to do on this platform.
void attach_parent_console() {}

}  // namespace setup::win
