// Adding and deleting: a whole new archive with the same key, salt, time lock
// and factors and a fresh nonce prefix, the kept old entries copied first.
#include <algorithm>
#include <system_error>
#include <utility>

#include "archive/detail/guard.hpp"
#include "archive/detail/pipeline.hpp"
#include "archive/pack.hpp"
#include "archive/paths.hpp"
#include "base/utf8.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "platform/file.hpp"

using vltx::base::Status;
using vltx::format::Header;

namespace vltx::archive {
namespace {

// The old payload's entries into `writer`, dropping those under `drop` (an
// empty list drops nothing) and counting them; then the old stream's end is
// checked, before the new file can replace the old one. With `dropped`, a
// path of `drop` that matched no entry fails the copy, named.
Status copy_old_entries(const OpenedArchive& archive, tar::TarWriter& writer, const std::vector<std::string>& drop,
                        const ProgressCallback& callback, std::uint64_t* dropped) {
  VLTX_TRY_ASSIGN(std::unique_ptr<base::Reader> payload, open_payload(archive, callback, ProgressPhase::DecryptVerify));
  Selection selection(drop);
  {
    tar::TarReader reader(*payload);
    for (;;) {
      VLTX_TRY_ASSIGN(const tar::Entry* entry, reader.next());
      if (entry == nullptr) break;
      // Compared by the stored bytes: two names that are not UTF-8 may look
      // alike as text and still be two files.
      const std::string_view name = entry_path_bytes(entry->path);
      if (!drop.empty() && selection.takes(name)) {
        if (dropped) ++*dropped;
        continue;  // the next entry skips its content
      }
      // The raw path bytes, trailing "/" kept: a name that is not UTF-8
      // survives the rewrite unchanged.
      VLTX_TRY(reader.copy_current(writer, entry->path));
    }
  }
  VLTX_TRY(finish_payload(std::move(payload)));
  if (dropped) {
    if (const std::vector<std::string> missing = selection.unmatched(); !missing.empty()) {
      return not_in_archive_failure(missing);
    }
  }
  return {};
}

// The archive's permission bits, kept by the rewritten file; none when they
// cannot be read (the new file then gets a new file's mode).
std::optional<unsigned> archive_mode(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return std::nullopt;
  return static_cast<unsigned>(st.permissions()) & 0777u;
}

// The header of the rewritten archive: everything kept but the nonce prefix.
Header renewed_header(const Header& old) {
  Header h = old;
  h.nonce_prefix = crypto::random_bytes(format::kNoncePrefixSize);
  return h;
}

// The archive as it stands under the lock. Another writer may have rewritten
// it since it was opened; an add or delete keeps the key, salt and time lock
// and draws only a new nonce prefix, so when the stored header still proves
// the caller's key the rewrite builds on the file as it is now and no update
// is lost. Anything else there is refused.
base::Result<OpenedArchive> current_state(const OpenedArchive& archive, platform::File& locked) {
  OpenedArchive now;
  now.path = archive.path;
  now.key = archive.key.clone();
  base::BufferedReader in(locked, 8192);
  auto stored = format::read_file_header(in);
  if (stored.ok() && stored->json == archive.header_json) {
    now.header = archive.header;
    now.header_json = archive.header_json;
    now.payload_offset = archive.payload_offset;
    return now;
  }
  const bool same_archive = stored.ok() && stored->header.salt == archive.header.salt &&
                            stored->header.tlock == archive.header.tlock &&
                            crypto::key_check_matches(archive.key.span(), stored->header.key_check);
  if (!same_archive) return detail::replaced_since_opening(archive.path);
  now.payload_offset = format::kPreambleSize + stored->json.size();
  now.header = std::move(stored->header);
  now.header_json = std::move(stored->json);
  return now;
}

using OldPayloadProducer =
    std::function<Status(const OpenedArchive& old, tar::TarWriter& writer, const fs::path& temp_path)>;

Status rewrite(OpenedArchive& archive, const OldPayloadProducer& producer, const detail::PipelineHooks& hooks,
               const WriteSettings& settings) {
  // Locked from before the old payload is read until the new file is in
  // place: a second writer waits, then builds on this one's result.
  VLTX_TRY_ASSIGN(detail::WriteTarget target, detail::lock_target(archive.path, true, settings.notify));
  VLTX_TRY_ASSIGN(const OpenedArchive now, current_state(archive, target.lock));
  // The preamble and header as they stand under the lock: what the commit
  // replaces must still begin with them.
  VLTX_TRY_ASSIGN(target.held_start, platform::read_start(target.lock, now.payload_offset));
  Header h = renewed_header(now.header);
  VLTX_TRY_ASSIGN(base::Bytes json, detail::serialize_checked(h));
  base::Bytes stored = json;
  bool replaced = false;
  detail::CommitOutcome outcome;
  Status written = detail::write_archive(
      target, h, std::move(json), archive.key.span(), archive_mode(target.path),
      [&](tar::TarWriter& writer, const fs::path& temp_path) { return producer(now, writer, temp_path); }, hooks,
      settings, &replaced, {}, &outcome);
  // Another program that replaced or wrote over the archive while it was
  // being read makes the reading fail (damage, a cut-off end): that is
  // told as what happened.
  if (!written.ok() && !outcome.reached && !is_cancellation(written.error()) &&
      !platform::still_holds(target.path, target.lock, *target.replace_only)) {
    written = detail::replaced_since_opening(archive.path);
  }
  // Only with the new file in place does the caller's record change (also
  // when the folder sync after the rename failed: the record must describe
  // the file that stands there).
  if (replaced) {
    archive.payload_offset = format::kPreambleSize + stored.size();
    archive.header = std::move(h);
    archive.header_json = std::move(stored);
    archive.written = outcome.placed;
  }
  return written;
}

std::vector<fs::path> resolved(std::initializer_list<fs::path> paths) {
  std::vector<fs::path> out;
  for (const fs::path& p : paths) {
    if (auto r = resolve_path(p)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace

namespace detail {

Status add_files(OpenedArchive& archive, const std::vector<fs::path>& inputs, std::string_view folder,
                 const ProgressCallback& callback, const PipelineHooks& hooks, const WriteSettings& settings) {
  std::string prefix(folder);
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  std::size_t first = prefix.find_first_not_of('/');
  prefix = first == std::string::npos ? std::string() : prefix.substr(first);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  Status safe = check_entry_path(prefix);
  if (!safe.ok()) return std::move(safe).error().context("папка внутри архива");
  prefix = normalize_archive_folder(prefix);
  // A folder named as our temporary files, which extraction refuses with
  // everything inside it: what is added there would never come out.
  for (std::size_t start = 0; start < prefix.size();) {
    const std::size_t slash = std::min(prefix.find('/', start), prefix.size());
    if (platform::looks_like_temp_name(std::string_view(prefix).substr(start, slash - start))) {
      return base::Failure("нельзя упаковать под именем временного файла программы: " + base::visible_text(prefix))
          .context("папка внутри архива");
    }
    start = slash + 1;
  }

  VLTX_TRY_ASSIGN(std::vector<InputFile> collected, collect_input_files(inputs));
  // Packing skips the archive, so adding the archive to itself would report
  // success and add nothing.
  if (auto i = find_excluded_input(collected, resolved({archive.path}))) {
    return base::Failure("нельзя упаковать архив в самого себя: " + file_path_for_message(collected[*i].given_path));
  }
  const std::vector<std::string> names = input_archive_names(collected, prefix);

  return rewrite(
      archive,
      [&](const OpenedArchive& old, tar::TarWriter& writer, const fs::path& temp_path) -> Status {
        VLTX_TRY(copy_old_entries(old, writer, names, callback, nullptr));
        return pack_entries(writer, collected, prefix, resolved({archive.path, temp_path}), callback);
      },
      hooks, settings);
}

base::Result<std::uint64_t> delete_paths(OpenedArchive& archive, const std::vector<std::string>& paths,
                                         const ProgressCallback& callback, const PipelineHooks& hooks,
                                         const WriteSettings& settings) {
  // An empty selection matches every entry: it would empty the archive.
  if (paths.empty()) return base::Failure("не указано, что удалить из архива: список путей пуст");
  VLTX_TRY(Selection::check(paths));
  std::uint64_t count = 0;
  VLTX_TRY(rewrite(
      archive,
      [&](const OpenedArchive& old, tar::TarWriter& writer, const fs::path&) {
        return copy_old_entries(old, writer, paths, callback, &count);
      },
      hooks, settings));
  return count;
}

}  // namespace detail

Status add_files(OpenedArchive& archive, const std::vector<fs::path>& inputs, std::string_view folder,
                 const ProgressCallback& callback, const WriteSettings& settings) {
  return detail::call_guarded([&] { return detail::add_files(archive, inputs, folder, callback, {}, settings); });
}

base::Result<std::uint64_t> delete_paths(OpenedArchive& archive, const std::vector<std::string>& paths,
                                         const ProgressCallback& callback, const WriteSettings& settings) {
  return detail::call_guarded([&] { return detail::delete_paths(archive, paths, callback, {}, settings); });
}

}  // namespace vltx::archive
