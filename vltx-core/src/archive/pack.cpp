#include "archive/pack.hpp"

#include <algorithm>
#include <utility>

#include "platform/fs.hpp"

namespace vltx {
namespace {

unsigned dir_mode(unsigned mode) { return platform::is_read_only(mode) ? 0555 : 0755; }
unsigned file_mode(unsigned mode) { return platform::is_read_only(mode) ? 0444 : 0644; }

struct Packer {
  tar::TarWriter& writer;
  std::string_view prefix;
  const std::vector<fs::path>& exclusions;
  const ProgressCallback& callback;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  Status pack_file(const fs::path& path, const std::string& name) {
    auto file = platform::open_regular_read(path);
    if (!file.ok()) return std::move(file).error().context("файл " + path.string());
    auto info = platform::fstat_info(*file);
    if (!info.ok()) return std::move(info).error().context("файл " + path.string());
    PaddedFileReader content(name, info->size, *file, callback, done, total);
    Status s = writer.append(tar::EntryInfo{name, tar::type::kFile, file_mode(info->mode), info->mtime, info->size},
                             content);
    if (content.cancelled()) return cancelled_failure();
    if (!s.ok()) return std::move(s).error().context("файл " + name);
    done = content.done();
    return {};
  }

  // One entry of the walk; `info` is its metadata without following links.
  Status visit(const fs::path& path, const platform::FileInfo& info, const fs::path& base) {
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
        return pack_file(path, name);
      case platform::FileKind::Link:
      case platform::FileKind::Other:
        // Links are not followed inside the inputs; FIFOs, sockets and
        // devices have no content to pack (and opening a FIFO would block).
        return {};
    }
    return {};
  }

  Status pack_input(const InputFile& input) {
    fs::path base = input.walk_path.parent_path();
    if (base.empty() || base == input.walk_path) base = input.walk_path;
    auto walk_error = [&](Failure f, const fs::path& at) {
      return std::move(f).context(at.string()).context("чтение " + input.given_path.string());
    };
    auto top = platform::lstat_info(input.walk_path);
    if (!top.ok()) return walk_error(std::move(top).error(), input.walk_path);

    // Depth-first with an explicit stack: each level holds the sorted names of
    // one folder, so no folder stays open and depth costs no native stack.
    struct Level {
      fs::path dir;
      std::vector<std::string> names;
      std::size_t next = 0;
    };
    std::vector<Level> stack;
    auto descend = [&](const fs::path& dir) -> Status {
      auto names = platform::list_dir_names(dir);
      if (!names.ok()) return walk_error(std::move(names).error(), dir);
      std::sort(names->begin(), names->end());
      stack.push_back(Level{dir, std::move(names).value()});
      return {};
    };

    VLTX_TRY(visit(input.walk_path, *top, base));
    if (top->kind == platform::FileKind::Dir) VLTX_TRY(descend(input.walk_path));
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == level.names.size()) {
        stack.pop_back();
        continue;
      }
      fs::path path = level.dir / level.names[level.next++];
      auto info = platform::lstat_info(path);
      if (!info.ok()) return walk_error(std::move(info).error(), path);
      VLTX_TRY(visit(path, *info, base));
      if (info->kind == platform::FileKind::Dir) VLTX_TRY(descend(path));
    }
    return {};
  }
};

}  // namespace

Status pack_entries(tar::TarWriter& writer, const std::vector<InputFile>& inputs, std::string_view prefix,
                    const std::vector<fs::path>& exclusions, const ProgressCallback& callback) {
  Packer packer{writer, prefix, exclusions, callback};
  packer.total = input_total_size(inputs);
  for (const InputFile& input : inputs) VLTX_TRY(packer.pack_input(input));
  return {};
}

}  // namespace vltx
