// The walk of the packer's inputs: every entry in packing order, with its
// metadata and the progress total, found before anything is packed.
// Internal to the archive room.
//
// Order: each input in turn, each folder before its contents, the entries
// of a folder in byte order of their names, links not followed. Names are
// looked up relative to their open folder (one lookup each), the walk keeps
// its own stack of folders (no recursion, a bounded number of them open:
// platform::DirStack), and it never goes deeper than a path extraction
// would restore.
//
// The folders are listed on the calling thread; the entries the listing
// says are no folders are examined in runs of neighbours on a few threads
// beside it (each run through a second handle of its folder), so that the
// listing never waits for them. The result is what one thread walking
// alone finds: a failure stops the walk at the first entry, in walk order,
// that failed, whichever thread met it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/paths.hpp"
#include "base/result.hpp"
#include "platform/fs.hpp"

namespace vltx::archive::detail {

inline constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);

struct Walk {
  struct Item {
    std::size_t input;       // index of the input it belongs to
    std::size_t parent;      // the item of its folder; kNoItem for an input itself
    std::size_t name_at;     // its name in `names`, empty for an input itself
    std::uint32_t name_size;
    std::uint32_t depth;     // 0 for an input itself
    platform::FileInfo info;  // as the walk found it
  };
  std::vector<Item> items;
  std::string names;
  // The sizes of the regular files among the items: the progress total.
  std::uint64_t total = 0;
  // A folder that could not be listed, an entry that could not be examined
  // or a path too long to extract ("чтение {given path}: {path}: ..."): the
  // walk stopped there; packing fails when it gets there.
  std::optional<base::Failure> error;
  std::size_t error_after = 0;  // items packed before the failure

  std::string_view name(const Item& item) const { return std::string_view(names).substr(item.name_at, item.name_size); }

  // The path of item `i` on the disk: its input's path and the names of the
  // folders down to it. Built only where a path is shown or compared.
  fs::path path(const std::vector<InputFile>& inputs, std::size_t i) const;
};

// Walks the inputs; `prefix_bytes` is the length of the archive's folder
// prefix and its "/" (0 without one), `threads` the most threads that
// examine entries beside the listing (0: the listing examines them itself).
Walk walk_inputs(const std::vector<InputFile>& inputs, std::size_t prefix_bytes, unsigned threads);

}  // namespace vltx::archive::detail
