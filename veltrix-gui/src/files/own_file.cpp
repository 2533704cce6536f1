#include "files/own_file.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "desktop/ownership.hpp"
#include "files/paths.hpp"
#include "platform/whole_file.hpp"

namespace veltrix::files {

namespace {

namespace fs = std::filesystem;

// Links as many as the system itself follows in one path.
constexpr int kMostLinks = 40;

// The path that writing `path` means: the file at the end of the links
// that stand there (a link's relative target is taken from the link's own
// folder), or `path` itself; a failure when the links go round.
vltx::base::Result<fs::path> file_behind_links(fs::path path) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return vltx::base::Failure::from_errno(ec.value()).context(path.native());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return vltx::base::Failure::from_errno(ELOOP).context(path.native());
}

// Whether the window may replace `file`, the file at the end of a path's
// links, whole: only a regular file or nothing; the refusal otherwise.
vltx::base::Status may_replace(const fs::path& file) {
  if (desktop::is_ours(file, desktop::UserAsked{})) return {};
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(file, ec))) return vltx::base::Failure::from_errno(EISDIR);
  return vltx::base::Failure("не обычный файл");  // untranslated: the core's writer's words, which failure_words words anew
}

// Writes `text` as `file`, the file at the end of a path's links.
vltx::base::Status write_file(const fs::path& file, std::string_view text,
                              const vltx::platform::WholeFileOptions& options) {
  if (vltx::base::Status allowed = may_replace(file); !allowed.ok()) return allowed;
  return vltx::platform::write_whole_file(file, text, options);
}

// The file that saving `name` in the window's own folder `dir` writes, the
// folder made first (when it cannot be, the writing says why).
vltx::base::Result<fs::path> own_file_behind_links(const std::string& dir, std::string_view name) {
  (void)vltx::platform::make_private_folders(dir);
  const std::string path = join_path(dir, name);
  vltx::base::Result<fs::path> file = file_behind_links(path);
  if (!file.ok()) return std::move(file).error().context(path);
  return file;
}

}  // namespace

bool json_nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote or a backslash among them
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

vltx::base::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text,
                                 const vltx::platform::LeftoverContent& leftover) {
  // The user changed a setting kept in this file of the window's own.
  VLTX_TRY_ASSIGN(const fs::path file, own_file_behind_links(dir, name));
  vltx::platform::WholeFileOptions options;
  options.leftover_content = leftover;
  vltx::base::Status st = write_file(file, text, options);
  if (!st.ok()) return std::move(st).error().context(file.native());
  return {};
}

vltx::base::Result<OwnFileRead> read_own_file(const std::string& dir, std::string_view name, std::size_t limit) {
  OwnFileRead out;
  auto opened = vltx::platform::File::open_read(join_path(dir, name));
  if (!opened.ok()) {
    const int err = opened.error().system_error();
    // Nothing there (or no folder to hold it): nothing that a save could lose.
    if (err == ENOENT || err == ENOTDIR) return out;
    return std::move(opened).error();
  }
  vltx::platform::File file = std::move(opened).value();
  // Taken before the reading: a change made while it is read is a change
  // since.
  const std::optional<vltx::platform::FileStamp> stamp = vltx::platform::stamp_of(file.fd());
  if (!stamp) return vltx::base::Failure::from_errno(errno);
  if (stamp->size > limit) return vltx::base::Failure::from_errno(EFBIG);
  std::uint8_t buffer[16384];
  for (;;) {
    VLTX_TRY_ASSIGN(const std::size_t n, file.read(buffer));
    if (n == 0) break;
    if (out.text.size() + n > limit) return vltx::base::Failure::from_errno(EFBIG);
    out.text.append(reinterpret_cast<const char*>(buffer), n);
  }
  out.stamp = *stamp;
  out.held = std::move(file);
  return out;
}

vltx::base::Result<bool> save_own_file_over(const std::string& dir, std::string_view name, std::string_view text,
                                            const vltx::platform::LeftoverContent& leftover,
                                            const OwnFileRead& read) {
  VLTX_TRY_ASSIGN(const fs::path file, own_file_behind_links(dir, name));
  if (vltx::base::Status allowed = may_replace(file); !allowed.ok()) {
    return std::move(allowed).error().context(file.native());
  }
  vltx::platform::WholeFileOptions options;
  options.leftover_content = leftover;
  vltx::base::Result<bool> written = vltx::platform::write_whole_file_over(
      file, text, options, read.held ? &*read.held : nullptr, read.stamp);
  if (!written.ok()) return std::move(written).error().context(file.native());
  return written;
}

vltx::base::Status save_chosen_file(const std::string& path, std::string_view text,
                                    const vltx::platform::WholeFileOptions& options, ReplacedMode replaced) {
  VLTX_TRY_ASSIGN(const fs::path behind, file_behind_links(path));
  vltx::platform::WholeFileOptions chosen = options;
  std::error_code ec;
  const fs::file_status found = fs::status(behind, ec);
  if (!ec && fs::is_regular_file(found)) {
    const fs::perms perms = found.permissions();
    // The user keeps this file from being written: the new file would take
    // its name all the same, so nothing is written.
    if ((perms & fs::perms::owner_write) == fs::perms::none) {
      vltx::base::Failure refused = vltx::base::Failure::from_errno(EACCES);
      return behind.native() == path ? std::move(refused) : std::move(refused).context(behind.native());
    }
    if (replaced == ReplacedMode::Kept) chosen.mode = static_cast<unsigned>(perms & fs::perms::all);
  }
  return write_file(behind, text, chosen);
}

}  // namespace veltrix::files
