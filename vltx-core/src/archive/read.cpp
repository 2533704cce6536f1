// Listing, testing and extracting an opened archive: the tar loops of
// unpack.cpp over the payload reader, each ended by reading the payload to
// its end.
#include <utility>

#include "archive/archive.hpp"
#include "archive/detail/guard.hpp"
#include "archive/paths.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "tar/tar.hpp"
#include "archive/unpack.hpp"

using vltx::base::Result;

namespace vltx::archive {
namespace {

// Runs `loop` over the payload's tar stream, then checks the end of the
// encrypted stream; a failure of either drops the loop's result.
template <class Loop>
auto read_payload(const OpenedArchive& archive, const ProgressCallback& callback, ProgressPhase phase, Loop loop)
    -> decltype(loop(std::declval<tar::TarReader&>())) {
  VLTX_TRY_ASSIGN(std::unique_ptr<base::Reader> payload, open_payload(archive, callback, phase));
  decltype(loop(std::declval<tar::TarReader&>())) result = [&] {
    tar::TarReader reader(*payload);
    return loop(reader);
  }();
  if (!result.ok()) return result;
  VLTX_TRY(finish_payload(std::move(payload)));
  return result;
}

}  // namespace

Result<std::uint64_t> list_entries(const OpenedArchive& archive, const EntryVisitor& visit) {
  return detail::call_guarded([&] {
    return read_payload(archive, {}, ProgressPhase::DecryptVerify,
                        [&](tar::TarReader& reader) { return visit_tar_entries(reader, visit); });
  });
}

Result<TestReport> test_archive(const OpenedArchive& archive, const ProgressCallback& callback) {
  return detail::call_guarded([&] {
    return read_payload(archive, callback, ProgressPhase::DecryptVerify,
                        [](tar::TarReader& reader) { return test_tar_entries(reader); });
  });
}

Result<ExtractReport> extract_archive(const OpenedArchive& archive, const fs::path& destination,
                                      const std::vector<std::string>& selection, const ProgressCallback& callback) {
  return detail::call_guarded([&]() -> Result<ExtractReport> {
    VLTX_TRY(Selection::check(selection));
    // Before the payload is opened: an empty archive still leaves its folder.
    VLTX_TRY(create_destination(destination));
    // The reports come from below the tar reader, which knows no entries:
    // each is given the name of the entry being written.
    std::string current;
    Progress last{{}, 0, 0, ProgressPhase::Extract};
    ProgressCallback named;
    if (callback) {
      named = [&](const Progress& p) {
        last.done = p.done;
        last.total = p.total;
        if (!p.name.empty() || current.empty()) return callback(p);
        Progress with_name = p;
        with_name.name = current;
        return callback(with_name);
      };
    }
    // No entry ever replaces the archive itself (one that holds its own name,
    // extracted into its own folder), whatever name leads to it.
    VLTX_TRY_ASSIGN(const platform::File source, platform::File::open_read(archive.path));
    VLTX_TRY_ASSIGN(const platform::FileIdentity source_identity, platform::file_identity(source));
    VLTX_TRY_ASSIGN(ExtractReport report, read_payload(archive, named, ProgressPhase::Extract, [&](tar::TarReader& reader) {
      return extract_entries(reader, destination, selection, [&](std::string_view path) { current = path; },
                             kWriterThreads, &source_identity);
    }));
    // The reading may ask its last question while the writers still work
    // (a stream read to its end with its last entry), so the callback is
    // asked once more when every file is written: a cancel given until the
    // extraction returns ends it as cancelled. The report names no entry: it
    // stands for the whole payload.
    if (callback) {
      VLTX_TRY_ASSIGN(const bool go_on, ask_callback(callback, {}, last.done, last.total, ProgressPhase::Extract));
      if (!go_on) return cancelled_failure();
    }
    return report;
  });
}

base::Failure refused_entries_failure(const ExtractReport& report, std::size_t shown) {
  std::string text = "не извлечено объектов: " + std::to_string(report.refused_count);
  std::size_t listed = 0;
  for (; listed < shown && listed < report.refused.size(); ++listed) text += "\n" + report.refused[listed].reason;
  if (listed < report.refused_count && shown > 0) text += "\n…";
  return base::Failure(std::move(text));
}

}  // namespace vltx::archive
