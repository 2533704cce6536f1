// The view folder's record: its text, its reading and writing.
#include "desktop/view_record.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.hpp"

namespace veltrix::desktop {

namespace {

constexpr std::string_view kFirstLine = "veltrix view record 1\n";
constexpr std::string_view kFileLine = "file ";
constexpr std::string_view kFolderLine = "folder ";
// Hash digits are lowercase and escaped path bytes uppercase, and each decoder checks against only
// its own set, so a hash written "AB" or a path byte written "%ab" is refused.
constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kUpperHex = "0123456789ABCDEF";
// As long as a path the system takes.
constexpr std::size_t kLongestPath = 4095;

// Printable ASCII other than '%' stays as it is; every other byte, space included, becomes '%' and
// two uppercase hex digits, so a space (0x20) turns into "%20" and a path never holds the blanks
// and newlines that part a record's fields and lines.
void encode_path(std::string& out, std::string_view path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= '!' && byte <= '~' && byte != '%') {
      out += c;
    } else {
      out += '%';
      out += kUpperHex[byte >> 4];
      out += kUpperHex[byte & 15];
    }
  }
}

// The index of c in digits, which for a hex digit string is its value, or -1 when c is not there.
int hex_value(char c, std::string_view digits) {
  const std::size_t at = digits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A path as a view names it: names parted by single slashes, none empty,
// "." or "..", no NUL, not too long or too deep.
bool plain_relative_path(std::string_view path) {
  if (path.empty() || path.size() > kLongestPath || path.find('\0') != std::string_view::npos) return false;
  int depth = 0;
  // Each pass takes one name, up to the next slash or the end, and counts it in depth; the loop
  // ends when start passes size(). A trailing slash leaves an empty last name, which is refused.
  // For example, "a/b" yields "a" and then "b", giving a depth of 2.
  for (std::size_t start = 0; start <= path.size(); ++depth) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(start, slash - start);
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
    start = slash + 1;
  }
  return depth <= kDeepest;
}

// The path written as `text`; none unless `text` is exactly how the path
// is written.
std::optional<std::string> decode_path(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path += text[i];
      continue;
    }
    // A '%' needs two more characters after it, so "%4" at the end of the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1], kUpperHex), low = hex_value(text[i + 2], kUpperHex);
    if (high < 0 || low < 0) return std::nullopt;
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  std::string again;
  encode_path(again, path);
  // Encoding again and comparing leaves one spelling per path: "%41" decodes to "A", which encodes
  // back as "A" and is refused, as are a raw space and a raw '%'.
  if (again != text || !plain_relative_path(path)) return std::nullopt;
  return path;
}

std::optional<std::uint64_t> decode_size(std::string_view text) {
  // At most 20 digits (the length of UINT64_MAX) and no leading zero, so each size has one
  // spelling; "0" on its own passes.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Refuses the digit that would pass UINT64_MAX, so "18446744073709551616" fails on its last
    // digit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<Sha256> decode_sha256(std::string_view text) {
  Sha256 out{};
  // Exactly two lowercase hex digits per byte, high digit first.
  if (text.size() != 2 * out.size()) return std::nullopt;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_value(text[2 * i], kHex), low = hex_value(text[2 * i + 1], kHex);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

}  // namespace

// Whether any recorded file or folder lies under relative. The sets are ordered, so the first key
// not less than relative + "/" is the only candidate: if it lacks the prefix, no later key has it.
// For relative "a", "a/x" counts, while "ab" and "a" itself do not.
bool ViewRecord::names_below(const std::string& relative) const {
  const std::string prefix = relative + "/";
  const auto below = [&prefix](const std::string& path) { return path.starts_with(prefix); };
  const auto file = files.lower_bound(prefix);
  if (file != files.end() && below(file->first)) return true;
  const auto folder = folders.lower_bound(prefix);
  return folder != folders.end() && below(*folder);
}

std::string view_record_name(std::string_view folder_name) { return "." + std::string(folder_name) + ".record"; }

std::string format_view_record(const ViewRecord& record) {
  // Both lists in the byte order of their paths, merged into one.
  std::string out(kFirstLine);
  // Both sets are ordered, so stepping the smaller head each time writes all paths in byte order,
  // which parse_view_record requires.
  auto file = record.files.begin();
  auto folder = record.folders.begin();
  while (file != record.files.end() || folder != record.folders.end()) {
    // A folder goes first only when its path is strictly smaller, so on an equal path the file
    // line comes first.
    if (folder != record.folders.end() && (file == record.files.end() || *folder < file->first)) {
      out += kFolderLine;
      encode_path(out, *folder);
      ++folder;
    } else {
      out += kFileLine;
      // The size in decimal without leading zeros, then 64 lowercase hex digits, the forms
      // decode_size and decode_sha256 accept.
      out += std::to_string(file->second.size);
      out += ' ';
      for (const std::uint8_t b : file->second.sha256) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      out += ' ';
      encode_path(out, file->first);
      ++file;
    }
    out += '\n';
  }
  return out;
}

std::optional<ViewRecord> parse_view_record(std::string_view text) {
  // Text over kViewRecordLimit, or without the exact first line, is refused before any line is
  // read.
  if (text.size() > kViewRecordLimit || !text.starts_with(kFirstLine)) return std::nullopt;
  text.remove_prefix(kFirstLine.size());
  ViewRecord record;
  // Decoded paths are never empty, so an empty previous means no line has been read yet.
  std::string previous;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Every line must end in a newline, so a last line without one makes the whole record fail.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::optional<std::string> path;
    if (line.starts_with(kFolderLine)) {
      path = decode_path(line.substr(kFolderLine.size()));
      if (!path) return std::nullopt;
      record.folders.insert(*path);
    } else if (line.starts_with(kFileLine)) {
      line.remove_prefix(kFileLine.size());
      const std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      const std::optional<std::uint64_t> size = decode_size(line.substr(0, blank));
      line.remove_prefix(blank + 1);
      // After the size come 64 hash characters, one blank and at least one path character, hence
      // the test for more than 65 characters and a blank at 64.
      const std::optional<Sha256> sha = line.size() > 65 && line[64] == ' ' ? decode_sha256(line.substr(0, 64))
                                                                             : std::nullopt;
      if (!size || !sha) return std::nullopt;
      path = decode_path(line.substr(65));
      if (!path) return std::nullopt;
      record.files.emplace(*path, RecordedContent{*size, *sha});
    } else {
      return std::nullopt;
    }
    // Each path once, in byte order: the one way to write the record.
    if (!previous.empty() && *path <= previous) return std::nullopt;
    previous = std::move(*path);
  }
  return record;
}

std::optional<std::string> read_view_record(int folder_fd, const std::string& name) {
  // O_NOFOLLOW refuses a symbolic link at name, and O_NONBLOCK keeps the open from waiting on a
  // FIFO, which the S_ISREG test then refuses.
  const vltx::platform::File file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // Only a regular file owned by the effective user and no larger than kViewRecordLimit is read.
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<std::uint64_t>(st.st_size) > kViewRecordLimit) {
    return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    // A read cut short by a signal is tried again instead of failing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The limit is checked again while reading, since the file can grow after fstat.
    if (text.size() + static_cast<std::size_t>(n) > kViewRecordLimit) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

int write_view_record(int folder_fd, const std::string& name, std::string_view text, const FileStamp& replaces) {
  // Returns 0 on success and an errno value on failure, EFBIG for text over the limit.
  if (text.size() > kViewRecordLimit) return EFBIG;
  // Failures that carry no system error are reported as EIO.
  const auto error_of = [](const vltx::base::Failure& f) { return f.system_error() != 0 ? f.system_error() : EIO; };
  // A file without a name until it is whole (where the file system allows),
  // so a run killed while writing leaves no half record.
  auto temp = vltx::platform::TempFile::create_in(folder_fd, ".record-", ".tmp");
  if (!temp.ok()) return error_of(temp.error());
  // Only the owner may read or write the record.
  if (auto set = temp->file().set_mode(0600); !set.ok()) return error_of(set.error());
  auto written = temp->file().write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!written.ok()) return error_of(written.error());
  // The temporary file gets its final name only after the whole text is written.
  auto named = temp->commit_in_folder(name, nullptr, &replaces);
  if (!named.ok()) return error_of(named.error());
  return 0;
}

}  // namespace veltrix::desktop
