#include "archive/pack.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/fs.hpp"

namespace vltx {
namespace {

unsigned dir_mode(unsigned mode) { return platform::is_read_only(mode) ? 0555 : 0755; }
unsigned file_mode(unsigned mode) { return platform::is_read_only(mode) ? 0444 : 0644; }

// Every entry of the inputs in packing order, found by one walk that also
// sums the sizes of the files (the progress total): each folder before its
// contents, the entries of a folder sorted by name, links not followed.
// Names are read relative to the open folder, so each costs one lookup. The
// walk keeps its own stack of folders (no recursion, a bounded number of
// them open: platform::DirStack), and it never goes deeper than a path
// extraction would restore.
struct Walk {
  struct Item {
    std::size_t input;       // index of the input it belongs to
    std::size_t name_at;     // its name in `names`, empty for an input itself
    std::uint32_t name_size;
    std::uint32_t depth;     // 0 for an input itself
    platform::FileInfo info;  // as the walk found it (folders use it)
  };
  std::vector<Item> items;
  std::string names;
  std::uint64_t total = 0;
  // The bytes of the archive's folder prefix and its "/" (0 without one).
  std::size_t prefix_bytes = 0;
  // A folder that could not be listed, an entry that could not be examined
  // or a path too long to extract: the walk stopped there; packing fails
  // when it gets there.
  std::optional<Failure> error;
  std::size_t error_after = 0;  // items packed before the failure

  std::string_view name(const Item& item) const { return std::string_view(names).substr(item.name_at, item.name_size); }

  void add(std::size_t input, std::string_view name, std::uint32_t depth, const platform::FileInfo& info) {
    items.push_back(Item{input, names.size(), static_cast<std::uint32_t>(name.size()), depth, info});
    names += name;
    if (info.kind == platform::FileKind::File) total += info.size;
  }

  void fail(Failure f, const fs::path& at, const InputFile& input) {
    error = std::move(f).context(at.string()).context("чтение " + input.given_path.string());
    error_after = items.size();
  }

  // False (and the walk fails) when an entry's name inside the archive,
  // `bytes` long, is longer than extraction takes: it is never packed.
  bool fits(std::size_t bytes, const fs::path& at, const InputFile& input) {
    if (bytes <= kMaxEntryPathBytes) return true;
    fail(Failure("путь в архиве длиннее " + std::to_string(kMaxEntryPathBytes) + " байт, его нельзя было бы извлечь"),
         at, input);
    return false;
  }

  // Walks one input; false when the walk has failed.
  bool walk_input(std::size_t index, const InputFile& input) {
    auto top = platform::lstat_info(input.walk_path);
    if (!top.ok()) {
      fail(std::move(top).error(), input.walk_path, input);
      return false;
    }
    const std::size_t top_bytes = prefix_bytes + input.walk_path.filename().native().size();
    if (!fits(top_bytes, input.walk_path, input)) return false;
    add(index, {}, 0, *top);
    if (top->kind != platform::FileKind::Dir) return true;
    auto dir = platform::Dir::open(input.walk_path);
    if (!dir.ok()) {
      fail(std::move(dir).error(), input.walk_path, input);
      return false;
    }
    // One frame per open level: the sorted names of its folder, the next
    // one to visit, and the length of the folder's name in the archive.
    struct Frame {
      std::vector<std::string> names;
      std::size_t next = 0;
      std::size_t bytes = 0;
    };
    std::vector<Frame> frames;
    fs::path path = input.walk_path;
    platform::DirStack folders(std::move(dir).value());
    auto enter = [&](std::size_t bytes) -> bool {
      auto current = folders.current();
      auto listed = current.ok() ? (*current)->names() : Result<std::vector<std::string>>(std::move(current).error());
      if (!listed.ok()) {
        fail(std::move(listed).error(), path, input);
        return false;
      }
      std::sort(listed->begin(), listed->end());
      frames.push_back(Frame{std::move(listed).value(), 0, bytes});
      return true;
    };
    if (!enter(top_bytes)) return false;
    while (!frames.empty()) {
      Frame& frame = frames.back();
      if (frame.next == frame.names.size()) {
        frames.pop_back();
        if (!frames.empty()) {
          folders.truncate(frames.size() - 1);
          path = path.parent_path();
        }
        continue;
      }
      const std::string& name = frame.names[frame.next++];
      const std::size_t bytes = frame.bytes + 1 + name.size();
      const auto depth = static_cast<std::uint32_t>(frames.size());
      path /= name;
      auto current = folders.current();
      auto info = current.ok() ? (*current)->child_info(name) : Result<platform::FileInfo>(std::move(current).error());
      if (!info.ok()) {
        fail(std::move(info).error(), path, input);
        return false;
      }
      if (!fits(bytes, path, input)) return false;
      add(index, name, depth, *info);
      if (info->kind != platform::FileKind::Dir) {
        path = path.parent_path();
        continue;
      }
      // `frame` may move when the stack grows: `name` is copied first.
      Status entered = folders.push(std::string(name), false);
      if (!entered.ok()) {
        fail(std::move(entered).error(), path, input);
        return false;
      }
      if (!enter(bytes)) return false;
    }
    return true;
  }
};

struct Packer {
  tar::TarWriter& writer;
  std::string_view prefix;
  const std::vector<fs::path>& exclusions;
  const ProgressCallback& callback;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  Status pack_file(Result<platform::ReadableFile> opened, const fs::path& path, const std::string& name) {
    if (!opened.ok()) return std::move(opened).error().context("файл " + path.string());
    platform::File& file = opened->file;
    const platform::FileInfo* info = &opened->info;
    PaddedFileReader content(name, info->size, file, callback, done, total);
    Status s = writer.append(tar::EntryInfo{name, tar::type::kFile, file_mode(info->mode), info->mtime, info->size},
                             content);
    if (content.cancelled()) return cancelled_failure();
    if (!s.ok()) return std::move(s).error().context("файл " + name);
    done = content.done();
    return {};
  }

  // One entry of the walk; `info` is its metadata without following links,
  // `parent` the open folder it is in (none for an input itself).
  Status visit(const fs::path& path, std::string_view leaf, const platform::FileInfo& info, const fs::path& base,
               const platform::Dir* parent) {
    if (std::find(exclusions.begin(), exclusions.end(), path) != exclusions.end()) return {};
    std::string name = entry_archive_name(path, base);
    if (name.empty()) return {};
    if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    VLTX_TRY_ASSIGN(const bool go_on, ask_callback(callback, name, done, total, ProgressPhase::Packing));
    if (!go_on) return cancelled_failure();
    switch (info.kind) {
      case platform::FileKind::Dir: {
        Status s = writer.append_dir(name, dir_mode(info.mode), info.mtime);
        if (!s.ok()) return std::move(s).error().context("папка " + name);
        return {};
      }
      case platform::FileKind::File:
        return pack_file(parent ? parent->open_file_read(leaf) : platform::open_regular_read(path), path, name);
      case platform::FileKind::Link:
      case platform::FileKind::Other:
        // Links are not followed inside the inputs; FIFOs, sockets and
        // devices have no content to pack (and opening a FIFO would block).
        return {};
    }
    return {};
  }

  // Packs what the walk found, opening each folder once more (relative to
  // its parent, never through a link) to open its files relative to it.
  Status pack(const Walk& walk, const std::vector<InputFile>& inputs) {
    if (walk.error && walk.error_after == 0) return *walk.error;
    // The open folders above the current entry (the input's own folder at
    // the root) and their paths, by depth.
    std::optional<platform::DirStack> dirs;
    std::vector<fs::path> dir_paths;
    fs::path base;
    for (std::size_t i = 0; i < walk.items.size(); ++i) {
      const Walk::Item& item = walk.items[i];
      const InputFile& input = inputs[item.input];
      const std::string_view leaf = walk.name(item);
      if (item.depth == 0) {
        dirs.reset();
        dir_paths.clear();
      } else {
        dirs->truncate(item.depth - 1);
        dir_paths.resize(item.depth);
      }
      fs::path path;
      const platform::Dir* parent = nullptr;
      if (item.depth == 0) {
        base = input.walk_path.parent_path();
        if (base.empty() || base == input.walk_path) base = input.walk_path;
        path = input.walk_path;
      } else {
        path = dir_paths.back() / leaf;
        auto current = dirs->current();
        if (!current.ok()) return std::move(current).error().context(path.string()).context("чтение " + input.given_path.string());
        parent = *current;
      }
      VLTX_TRY(visit(path, leaf, item.info, base, parent));
      const bool has_children = i + 1 < walk.items.size() && walk.items[i + 1].depth > item.depth;
      if (item.info.kind == platform::FileKind::Dir && has_children) {
        Status entered;
        if (item.depth == 0) {
          auto dir = platform::Dir::open(path);
          if (dir.ok()) {
            dirs.emplace(std::move(dir).value());
          } else {
            entered = std::move(dir).error();
          }
        } else {
          entered = dirs->push(leaf, false);
        }
        if (!entered.ok()) return std::move(entered).error().context(path.string()).context("чтение " + input.given_path.string());
        dir_paths.push_back(std::move(path));
      }
      if (walk.error && walk.error_after == i + 1) return *walk.error;
    }
    return {};
  }
};

}  // namespace

Status pack_entries(tar::TarWriter& writer, const std::vector<InputFile>& inputs, std::string_view prefix,
                    const std::vector<fs::path>& exclusions, const ProgressCallback& callback) {
  Walk walk;
  walk.prefix_bytes = prefix.empty() ? 0 : prefix.size() + 1;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!walk.walk_input(i, inputs[i])) break;
  }
  Packer packer{writer, prefix, exclusions, callback};
  packer.total = walk.total;
  return packer.pack(walk, inputs);
}

}  // namespace vltx
