#include "files/own_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <span>

#include "files/paths.hpp"
#include "platform/file.hpp"

namespace veltrix::files {
namespace {

vltx::Status make_folders(const std::string& dir) {
  // Each missing level in turn, private to the user like the rest of the program's folder.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return vltx::Failure::from_errno(errno).context(part);
  }
  return {};
}

}  // namespace

vltx::Status save_whole_file(const std::string& path, std::string_view text) {
  std::string_view name = path;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto temp = vltx::platform::TempFile::create_beside(path, "." + std::string(name) + ".", ".tmp");
  if (!temp.ok()) {
    // The system's reason alone: the core's own words about it speak of archives.
    const int err = temp.error().system_error();
    return err != 0 ? vltx::Failure::from_errno(err) : std::move(temp).error();
  }
  vltx::platform::TempFile& t = temp.value();
  vltx::Status st = t.file().set_mode(0600);  // the umask may have taken bits away, never added them
  if (st.ok()) st = t.file().write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (st.ok()) st = t.commit(path);
  return st;
}

vltx::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text) {
  // When the folder cannot be made, creating the file below says why.
  (void)make_folders(dir);
  const std::string path = join_path(dir, name);
  vltx::Status st = save_whole_file(path, text);
  if (!st.ok()) return std::move(st).error().context(path);
  return {};
}

}  // namespace veltrix::files
