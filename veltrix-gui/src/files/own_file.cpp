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

}  // namespace

vltx::base::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text,
                                 const vltx::platform::LeftoverContent& leftover) {
  // When the folder cannot be made, creating the file below says why.
  (void)vltx::platform::make_private_folders(dir);
  const std::string path = join_path(dir, name);
  VLTX_TRY_ASSIGN(const fs::path file, file_behind_links(path));
  // The user changed a setting kept in this file of the window's own.
  if (!desktop::is_ours(file, desktop::UserAsked{})) {
    return vltx::base::Failure("не обычный файл").context(file.native());
  }
  vltx::platform::WholeFileOptions options;
  options.leftover_content = leftover;
  vltx::base::Status st = vltx::platform::write_whole_file(file, text, options);
  if (!st.ok()) return std::move(st).error().context(file.native());
  return {};
}

}  // namespace veltrix::files
