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

// Writes `text` as `file`, the file at the end of a path's links: replaced
// whole when it is a regular file or nothing.
vltx::base::Status write_file(const fs::path& file, std::string_view text,
                              const vltx::platform::WholeFileOptions& options) {
  if (!desktop::is_ours(file, desktop::UserAsked{})) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(file, ec))) return vltx::base::Failure::from_errno(EISDIR);
    return vltx::base::Failure("не обычный файл");  // untranslated: the core's writer's words, which failure_words words anew
  }
  return vltx::platform::write_whole_file(file, text, options);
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
  // When the folder cannot be made, creating the file below says why.
  (void)vltx::platform::make_private_folders(dir);
  vltx::platform::WholeFileOptions options;
  options.leftover_content = leftover;
  // The user changed a setting kept in this file of the window's own.
  const std::string path = join_path(dir, name);
  vltx::base::Result<fs::path> file = file_behind_links(path);
  if (!file.ok()) return std::move(file).error().context(path);
  vltx::base::Status st = write_file(*file, text, options);
  if (!st.ok()) return std::move(st).error().context(file->native());
  return {};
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
