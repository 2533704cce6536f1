// Files, pipes and the other operating-system services the core needs, as a
// small interface of our own. Nothing outside this room includes POSIX
// headers for these services.
//
// Errors are Failure values made from the system's error (its description is
// the innermost text); callers add their own context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "base/io.hpp"
#include "base/result.hpp"

namespace vltx::platform {

namespace fs = std::filesystem;

// An open file descriptor; closed when the object is destroyed.
class File final : public Reader, public Writer {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  ~File() override;

  static Result<File> open_read(const fs::path& path);
  // A new file that must not exist yet, with the mode a new file gets
  // (0666 minus the umask) unless `mode` is given.
  static Result<File> create_new(const fs::path& path, unsigned mode = 0666);

  Result<std::size_t> read(std::span<std::uint8_t> dst) override;
  Status write(std::span<const std::uint8_t> src) override;
  Status seek(std::uint64_t offset);
  Result<std::uint64_t> size() const;
  // Flushes the file's data to the disk.
  Status sync();
  // A second descriptor of the same open file (shared position).
  Result<File> duplicate() const;
  Status set_mode(unsigned mode);
  Status close();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A writer over a descriptor that is not owned here (standard output, standard
// error, a terminal the caller opened): written through, never closed.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write(std::span<const std::uint8_t> src) override;

 private:
  int fd_;
};

// The two ends of an anonymous pipe.
struct Pipe {
  File read_end;
  File write_end;
};
// `buffer_size` asks for a pipe buffer of that many bytes (0: the system's
// default); the system may round it up or keep its default.
Result<Pipe> make_pipe(std::size_t buffer_size = 0);

// Renames `from` over `to`, replacing an existing file.
Status rename_replace(const fs::path& from, const fs::path& to);
// Removes a file; a missing file is not an error.
void remove_file(const fs::path& path);

// The operating system's random source. A failure of the source stops the
// process with the message "системный генератор случайных чисел недоступен".
void fill_random(std::span<std::uint8_t> out);

// SIGPIPE is ignored so that a broken pipe comes back as an error value.
void ignore_sigpipe();

}  // namespace vltx::platform
