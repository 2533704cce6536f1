// The age v1 header: strict parsing, canonical writing and the header MAC.
#include <algorithm>

#include "tlock/detail/age.hpp"
#include "crypto/digest.hpp"

using vltx::base::Failure;
using vltx::base::Result;

namespace vltx::tlock::detail {
namespace {

// The exact first line of every accepted header; any other text, even with a trailing CR, is
// refused.
constexpr std::string_view kVersionLine = "age-encryption.org/v1";
constexpr std::string_view kStanzaPrefix = "->";
constexpr std::string_view kMacPrefix = "---";
constexpr std::size_t kColumnsPerLine = 64;
// Four base64 characters carry three bytes, so a 64-character line holds 48 bytes.
constexpr std::size_t kBytesPerLine = kColumnsPerLine / 4 * 3;

// Reads the header line by line, never past kAgeMaxHeaderSize.
class LineReader {
 public:
  // Caps the visible text at kAgeMaxHeaderSize but keeps the real file size, so next can tell a
  // header that overruns the cap from a file that simply ends.
  explicit LineReader(std::span<const std::uint8_t> file)
      : text_(base::as_text(file.first(std::min(file.size(), kAgeMaxHeaderSize)))), file_size_(file.size()) {}

  // The next line without its "\n".
  Result<std::string_view> next(const char* where) {
    // Searches only the capped text, so a missing newline is never looked for beyond the cap.
    const std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      // No newline within the cap while the file goes on past it means the header is too long. The
      // message shows the cap in whole KiB.
      if (file_size_ > kAgeMaxHeaderSize) {
        return Failure("заголовок длиннее " + std::to_string(kAgeMaxHeaderSize / 1024) + " КиБ");
      }
      return Failure(std::string("файл обрывается ") + where);
    }
    std::string_view line = text_.substr(pos_, end - pos_);
    // Moves past the newline, so after the MAC line offset() is the index of the first payload
    // byte.
    pos_ = end + 1;
    return line;
  }
  std::size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t file_size_;
  std::size_t pos_ = 0;
};

// Space-separated fields; empty fields (double spaces) are kept so they fail
// the argument check.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sp = line.find(' ', start);
    out.push_back(line.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
    if (sp == std::string_view::npos) return out;
    start = sp + 1;
  }
}

bool is_valid_arg(std::string_view arg) {
  // Allows printable ASCII from '!' to '~' only. Spaces, control characters, CR and bytes above
  // 126 all fail.
  return !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) { return c >= 33 && c <= 126; });
}

// Quotes at most 80 characters and appends "..." when the line is longer. Non-printable bytes,
// quotes and backslashes become \xNN, so CR shows as \x0d.
std::string quoted(std::string_view line) {
  constexpr std::size_t kShown = 80;
  std::string out = "\"";
  for (char c : line.substr(0, kShown)) {
    if (c >= 32 && c <= 126 && c != '"' && c != '\\') {
      out += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 15];
    }
  }
  if (line.size() > kShown) out += "...";
  return out + "\"";
}

Result<AgeStanza> parse_stanza(std::string_view line, LineReader& reader, std::size_t index) {
  // index counts from zero but is shown counting from one.
  const std::string which = "строфа " + std::to_string(index + 1);
  const std::vector<std::string_view> fields = split_fields(line);
  // Reading fields[0] is always possible because split_fields returns at least one field. A bare
  // "->" has one field, and "->tlock" puts the type into fields[0], so both fail.
  if (fields[0] != kStanzaPrefix || fields.size() < 2) return Failure(which + ": неверная строка " + quoted(line));
  AgeStanza stanza;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (!is_valid_arg(fields[i])) return Failure(which + ": неверный аргумент в строке " + quoted(line));
    if (i == 1) {
      stanza.type = std::string(fields[i]);
    } else {
      stanza.args.emplace_back(fields[i]);
    }
  }
  // Body lines are full (64 characters, 48 bytes) until the last, which is
  // shorter and may be empty.
  for (;;) {
    VLTX_TRY_ASSIGN(const std::string_view body_line, reader.next("внутри тела строфы"));
    if (body_line.size() > kColumnsPerLine) return Failure(which + ": строка тела длиннее 64 знаков");
    Result<base::Bytes> chunk = base::base64_raw_decode(body_line);
    if (!chunk.ok()) return Failure(which + ": неверная строка тела " + quoted(body_line) + ": " + chunk.error().text());
    stanza.body.insert(stanza.body.end(), chunk->begin(), chunk->end());
    // A decoded chunk shorter than 48 bytes ends the body. A full 64-character line therefore
    // obliges another body line, and an empty line closes a body whose length is a multiple of 48.
    if (chunk->size() < kBytesPerLine) return stanza;
  }
}

}  // namespace

Result<AgeFile> parse_age_file(std::span<const std::uint8_t> file) {
  LineReader reader(file);
  Result<std::string_view> version = reader.next("внутри строки версии");
  // Any failure on the first line, including a file with no newline at all, is reported as not
  // being age v1.
  if (!version.ok() || version.value() != kVersionLine) return Failure("это не файл age v1 (нет строки версии)");
  AgeFile out;
  for (;;) {
    VLTX_TRY_ASSIGN(const std::string_view line, reader.next("до MAC заголовка"));
    // Any line starting with "---" is taken as the MAC line; it must be exactly "---", one space
    // and one base64 field.
    if (line.substr(0, kMacPrefix.size()) == kMacPrefix) {
      const std::vector<std::string_view> fields = split_fields(line);
      Result<base::Bytes> mac = fields.size() == 2 && fields[0] == kMacPrefix ? base::base64_raw_decode(fields[1])
                                                                        : Result<base::Bytes>(Failure("нет MAC"));
      // The decoded MAC must match header.mac's length exactly, which rules out short, long,
      // padded or CR-terminated MAC fields.
      if (!mac.ok() || mac->size() != out.header.mac.size()) return Failure("неверная строка MAC " + quoted(line));
      std::copy(mac->begin(), mac->end(), out.header.mac.begin());
      // The payload is a view into the caller's buffer, so it stays valid only while that buffer
      // lives.
      out.payload = file.subspan(reader.offset());
      return out;
    }
    if (line.substr(0, kStanzaPrefix.size()) == kStanzaPrefix) {
      VLTX_TRY_ASSIGN(AgeStanza stanza, parse_stanza(line, reader, out.header.stanzas.size()));
      out.header.stanzas.push_back(std::move(stanza));
      continue;
    }
    return Failure("лишняя строка в заголовке " + quoted(line));
  }
}

// Ends with "---" and no space or newline: this is exactly the text the header MAC covers, and
// age_header_text appends the space, the MAC and the newline.
std::string age_header_without_mac(const std::vector<AgeStanza>& stanzas) {
  std::string out(kVersionLine);
  out += '\n';
  for (const AgeStanza& s : stanzas) {
    out += kStanzaPrefix;
    out += ' ';
    out += s.type;
    for (const std::string& arg : s.args) {
      out += ' ';
      out += arg;
    }
    out += '\n';
    const std::string body = base::base64_raw_encode(s.body);
    // Always end with a short line, empty when the encoding fills whole lines.
    std::size_t pos = 0;
    for (;;) {
      // A 48-byte body encodes to 64 characters. The first pass writes 64 and loops, the second
      // writes an empty line and stops. An empty body writes one empty line.
      const std::size_t n = std::min(kColumnsPerLine, body.size() - pos);
      out.append(body, pos, n);
      out += '\n';
      pos += n;
      if (n < kColumnsPerLine) break;
    }
  }
  out += kMacPrefix;
  return out;
}

std::string age_header_text(const AgeHeader& header) {
  return age_header_without_mac(header.stanzas) + " " + base::base64_raw_encode(header.mac) + "\n";
}

std::array<std::uint8_t, 32> age_header_mac(std::span<const std::uint8_t> file_key, std::string_view without_mac) {
  base::SecretBytes key(32);
  // HKDF-SHA256 with an empty salt over the file key, with info "header", derives the 32-byte MAC
  // key; HMAC-SHA256 then covers the header text through "---".
  crypto::hkdf_sha256({}, file_key, base::as_bytes("header"), key.span());
  return crypto::hmac_sha256(key.span(), base::as_bytes(without_mac));
}

}  // namespace vltx::tlock::detail
