#include "files/own_file.hpp"

#include "files/paths.hpp"
#include "platform/whole_file.hpp"

namespace veltrix::files {

vltx::base::Status save_own_file(const std::string& dir, std::string_view name, std::string_view text) {
  // When the folder cannot be made, creating the file below says why.
  (void)vltx::platform::make_private_folders(dir);
  const std::string path = join_path(dir, name);
  vltx::base::Status st = vltx::platform::write_whole_file(path, text);
  if (!st.ok()) return std::move(st).error().context(path);
  return {};
}

}  // namespace veltrix::files
