#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <cerrno>

#include "base/utf8.hpp"
#include "platform/file.hpp"

using vltx::base::Failure;
using vltx::base::Result;
using vltx::base::Status;

namespace vltx::platform {
namespace {

// The system's reason alone: the temporary file's own context speaks of
// archives and of a path the caller never named.
Failure system_reason(Failure f) {
  const int err = f.system_error();
  return err != 0 ? Failure::from_errno(err) : std::move(f);
}

// The new content in a temporary file beside `path`, with exactly the mode
// asked for, ready to take the name; refused when a folder or anything else
// but a file or a link has the name.
Result<TempFile> write_beside(const fs::path& path, std::span<const std::uint8_t> bytes,
                              const WholeFileOptions& options) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return S_ISDIR(st.st_mode) ? Failure::from_errno(EISDIR) : Failure("не обычный файл");
  }
  const std::string prefix =
      options.temp_prefix.empty() ? "." + path.filename().string() + "." : std::string(options.temp_prefix);
  auto temp = TempFile::create_beside(path, prefix, options.temp_suffix, options.leftover_content);
  if (!temp.ok()) return system_reason(std::move(temp).error());
  Status written = temp.value().file().set_mode(options.mode);  // the umask may have taken bits away, never added them
  if (written.ok()) written = temp.value().file().write(bytes);
  if (!written.ok()) return system_reason(std::move(written).error());
  return temp;
}

}  // namespace

Status write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes, const WholeFileOptions& options) {
  auto temp = write_beside(path, bytes, options);
  if (!temp.ok()) return std::move(temp).error();
  Status committed = temp.value().commit(path);
  if (!committed.ok()) return system_reason(std::move(committed).error());
  return {};
}

Status write_whole_file(const fs::path& path, std::string_view text, const WholeFileOptions& options) {
  return write_whole_file(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, options);
}

namespace {

// The rename of a whole file onto a name that must be free: it takes the
// name only when nothing has it (a file system without the flag: a link,
// which fails on a taken name just the same, then the temporary name goes).
class RenameOntoFreeName final : public CommitSteps {
 public:
  Status rename_replace(const fs::path& from, const fs::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) return taken();
    if (errno != EINVAL && errno != ENOSYS) return Failure::from_errno(errno);
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? taken() : Failure::from_errno(errno);
    (void)::unlink(from.c_str());  // a second name of the file that now has the target's
    return {};
  }
  bool was_taken() const { return taken_; }

 private:
  Status taken() {
    taken_ = true;
    return Failure::from_errno(EEXIST);
  }
  bool taken_ = false;
};

}  // namespace

Result<bool> write_whole_file_over(const fs::path& path, std::string_view text, const WholeFileOptions& options,
                                   const File* held, const FileStamp& as_read) {
  auto temp = write_beside(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, options);
  if (!temp.ok()) return std::move(temp).error();
  TempFile& t = temp.value();
  bool replaced = false;
  if (held != nullptr) {
    CommitSteps steps;
    auto over = t.commit_over(path, *held, as_read, steps, replaced);
    if (!t.set_aside().empty()) {
      return Failure("файл, положенный на его место во время записи, сохранён как " +
                     base::visible_text(t.set_aside().native()));
    }
    if (!over.ok()) return system_reason(std::move(over).error());
    return over.value() == TempFile::Over::Replaced;
  }
  RenameOntoFreeName steps;
  Status committed = t.commit(path, steps, replaced);
  if (steps.was_taken()) return false;
  if (!committed.ok()) return system_reason(std::move(committed).error());
  return true;
}

Status make_private_folders(const fs::path& dir) {
  const std::string& text = dir.native();
  // Each missing level in turn, from the top, so that none is ever made with
  // wider rights than the others.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i != text.size() && text[i] != '/') continue;
    if (text[i - 1] == '/') continue;
    const std::string level = text.substr(0, i);
    if (::mkdir(level.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Failure::from_errno(err == EEXIST ? ENOTDIR : err).context(level);
  }
  return {};
}

base::Result<std::string> read_whole_file(const fs::path& path, std::size_t limit) {
  auto opened = File::open_read(path);
  if (!opened.ok()) return std::move(opened).error();
  File& file = opened.value();
  VLTX_TRY_ASSIGN(const std::uint64_t size, file.size());
  if (size > limit) return Failure::from_errno(EFBIG);
  std::string text;
  std::uint8_t buf[16384];
  text.reserve(static_cast<std::size_t>(size) + sizeof buf);
  Status status;
  for (;;) {
    auto got = file.read(buf);
    if (!got.ok()) {
      status = std::move(got).error();
      break;
    }
    const std::size_t n = got.value();
    if (n == 0) break;
    if (text.size() + n > limit) {  // grew while read
      status = Failure::from_errno(EFBIG);
      break;
    }
    text.append(reinterpret_cast<const char*>(buf), n);
  }
  explicit_bzero(buf, sizeof buf);
  if (!status.ok()) {
    explicit_bzero(text.data(), text.size());
    return std::move(status).error();
  }
  return text;
}

}  // namespace vltx::platform
