// Looking at an opened archive's file again.
#include "app/archive_file.hpp"

#include <system_error>

#include "app/state.hpp"
#include "base/io.hpp"
#include "desktop/file_system.hpp"
#include "format/format.hpp"
#include "platform/file.hpp"

namespace veltrix::app {

namespace {

bool nothing_there(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

// The header JSON stored in the file now; none when it cannot be read.
std::optional<vltx::base::Bytes> stored_header(const std::filesystem::path& path) {
  auto file = vltx::platform::File::open_read(path);
  if (!file.ok()) return std::nullopt;
  vltx::base::BufferedReader in(file.value());
  auto header = vltx::format::read_file_header(in);
  if (!header.ok()) return std::nullopt;
  return std::move(header.value().json);
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  const std::optional<desktop::FileInfo> info = desktop::file_info(path.native(), true);
  if (!info || info->kind != desktop::FileInfo::Kind::Regular) return std::nullopt;
  return FileStamp{{info->device, info->inode},
                   info->size,
                   info->modified_seconds,
                   info->modified_nanos,
                   info->changed_seconds,
                   info->changed_nanos};
}

ArchiveFileNow look_again(Session& session) {
  const std::filesystem::path& path = session.archive.path;
  const std::optional<FileStamp> now = file_stamp(path);
  if (!now) return nothing_there(path) ? ArchiveFileNow::Gone : ArchiveFileNow::Changed;
  if (now == session.stamp) return ArchiveFileNow::AsOpened;
  // Every rewrite of the console and the window draws a new nonce prefix:
  // the same header is the same archive.
  if (stored_header(path) != session.archive.header_json) return ArchiveFileNow::Changed;
  session.stamp = *now;
  return ArchiveFileNow::AsOpened;
}

}  // namespace veltrix::app
