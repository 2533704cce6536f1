// The file manager's two text parsers over arbitrary bytes: no crash, and
//  - the drive list of any mountinfo table starts with "/" and names it once;
//  - the storable entries of every favourites list parsed write back to text
//    that parses to them again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/drives.hpp"
#include "files/favorites.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto drives = veltrix::files::select_drives(veltrix::files::parse_mountinfo(text),
                                              [](const std::string&) { return true; });
  if (drives.empty() || drives[0].mount_point != "/") fail("root not first");
  for (std::size_t i = 1; i < drives.size(); ++i)
    if (drives[i].mount_point == "/") fail("root listed twice");

  std::vector<std::string> list;
  for (std::string& f : veltrix::files::parse_favorites(text))
    if (veltrix::files::storable_favorite(f)) list.push_back(std::move(f));
  if (veltrix::files::parse_favorites(veltrix::files::format_favorites(list)) != list) fail("favourites round trip");
  return 0;
}
