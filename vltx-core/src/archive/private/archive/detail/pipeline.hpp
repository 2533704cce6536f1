// The write pipeline and the temporary file behind every archive write.
// Internal to the archive room; tests reach the seams through this header.
//
// write_pipeline runs a producer (packing, or copying an old payload) on the
// calling thread into a block channel (1 MiB blocks passed by pointer),
// while one worker thread writes the file header and compresses what the
// channel delivers, and a sealing stage behind it (threads of its own)
// seals the compressed chunks and writes them, in order, into the temporary
// file, while a thread of its own starts the writeback of what is written
// every 8 MiB and flushes it every 32 MiB (so that the flush before the
// rename has little left to do; a failed flush fails the writing). All are
// joined on every way
// out. Result precedence: a worker that ended abnormally gives "ошибка
// сжатия"; else the worker's own error; else the producer's. A failing
// worker closes its end of the channel and its file, so a producer still
// writing gets a broken pipe instead of blocking.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "archive/archive.hpp"
#include "tar/tar.hpp"
#include "base/codec.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "platform/file.hpp"

namespace vltx::archive::detail {

inline constexpr std::size_t kWriterBuffer = 8192;

// Test seams. Empty members mean the real thing.
struct PipelineHooks {
  // Wraps the worker's file writer (a disk that fills up, a writer that
  // throws). The wrapper writes through to the writer it is given.
  std::function<std::unique_ptr<base::Writer>(base::Writer& file)> wrap_file;
  // Starts the worker thread (a system that refuses another thread).
  std::function<std::thread(std::function<void()>)> start_thread;
  // The sync, rename and folder sync of the finished file (borrowed; none:
  // the real calls).
  platform::CommitSteps* commit = nullptr;
  // The flushes of the file's data behind its writing, and how many bytes
  // apart they are asked for (0: every 32 MiB; its writeback is started four
  // times as often).
  std::function<base::Status(platform::File& file)> sync_data;
  std::uint64_t sync_step = 0;
};

// What the worker stage owns (or borrows until it is joined).
struct WriterInput {
  base::Bytes header_json;
  std::array<std::uint8_t, 32> header_hash{};
  std::span<const std::uint8_t> key;           // borrowed
  std::span<const std::uint8_t> nonce_prefix;  // borrowed
  platform::File file;                         // a duplicate of the temporary file's handle
  unsigned compression_threads = 0;            // see WriteSettings
  unsigned sealing_threads = 1;                // see WriteSettings
  // The archive being written, named by the errors of this stage ("запись
  // {target}: ..."; "запись архива: ..." when empty).
  std::filesystem::path target;
};

using Producer = std::function<base::Status(tar::TarWriter& writer)>;

base::Status write_pipeline(WriterInput input, const Producer& producer, const PipelineHooks& hooks = {});

// The header's JSON, refused when it is longer than readers accept.
base::Result<base::Bytes> serialize_checked(const format::Header& header);

// The file an archive write replaces: `path` with a final symbolic link
// resolved (the link stays and the file it names is rewritten), and that file
// opened and locked (flock) for the whole write, so that two writers of one
// archive take turns. Refuses anything but a regular file ("запись {target}"
// over "не обычный файл") before any file is created. With `must_exist`
// false a target that cannot be looked at (missing, mostly) is left to the
// temporary file's creation and nothing is locked.
struct WriteTarget {
  std::filesystem::path path;
  platform::File lock;  // closed when the target did not exist
  // With `must_exist` (add, delete): the locked file as it stood once
  // locked, which the commit replaces only while the name still holds it,
  // unchanged; and the target as the caller named it, for the refusal.
  std::optional<platform::FileStamp> replace_only;
  std::filesystem::path given;
  // With replace_only: the locked file's first bytes (its preamble and
  // header, which every rewrite draws anew) as read under the lock; what
  // the commit replaces must still begin with them.
  std::string held_start;
  // A create that takes only a free name (CreateOptions::new_name_only).
  bool new_name_only = false;
};
// `notify` hears of a wait for another writer and of a missing lock.
// Rewriting, the name is checked again right before the new file takes it
// (platform::TempFile::commit_over): a file moved or copied there meanwhile,
// or the archive written in place or removed, is refused with
// replaced_since_opening, and what stands at the name stays.
base::Result<WriteTarget> lock_target(const std::filesystem::path& target, bool must_exist,
                                      const std::function<void(WriteNote)>& notify = {});

// "архив заменён другим после открытия: {path}": what add and delete say of
// an archive that another file took the place of, or that changed, since it
// was opened.
base::Failure replaced_since_opening(const std::filesystem::path& path);

// Writes a complete archive (header, then the producer's tar stream sealed
// with `key`) into a fresh temporary file beside the target, syncs it to the
// disk, renames it over the target and syncs the folder. The producer learns
// the temporary file's path (to exclude it from packing). `mode`, when
// given, is set on the temporary file (add and delete keep the archive's
// mode). `before_commit`, when given, runs once the file is complete, before
// the syncs and the rename; its error ends the write there. The temporary
// file is deleted on every failure before the rename; `replaced` (when
// given) tells whether the rename happened, which a failed folder sync
// follows. `outcome` (when given) tells whether the commit was reached and
// the new file's stamp once it took the name (TempFile::placed). A file that
// came out of the exchange and was not ours is named in the failure, with
// where it was put.
struct CommitOutcome {
  bool reached = false;
  std::optional<platform::FileStamp> placed;
};
using ArchiveProducer = std::function<base::Status(tar::TarWriter& writer, const std::filesystem::path& temp_path)>;
base::Status write_archive(const WriteTarget& target, const format::Header& header, base::Bytes header_json,
                           std::span<const std::uint8_t> key, std::optional<unsigned> mode,
                           const ArchiveProducer& producer, const PipelineHooks& hooks,
                           const WriteSettings& settings = {}, bool* replaced = nullptr,
                           const std::function<base::Status()>& before_commit = {},
                           CommitOutcome* outcome = nullptr);

// The operations with their seams.
base::Result<format::Header> create_archive(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                                            const CreateOptions& options, const ProgressCallback& callback, const base::Clock& clock,
                                            const PipelineHooks& hooks, const WriteSettings& settings = {});
base::Status add_files(OpenedArchive& archive, const std::vector<std::filesystem::path>& inputs, std::string_view folder,
                       const ProgressCallback& callback, const PipelineHooks& hooks, const WriteSettings& settings = {});
base::Result<std::uint64_t> delete_paths(OpenedArchive& archive, const std::vector<std::string>& paths,
                                         const ProgressCallback& callback, const PipelineHooks& hooks,
                                         const WriteSettings& settings = {});

}  // namespace vltx::archive::detail
