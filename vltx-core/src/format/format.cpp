/*
 * Turns an archive header record into canonical, indented JSON text and back, and reads and writes
 * the binary preamble in front of it. serialize_header and parse_header are inverses down to the
 * byte; parse_header only checks JSON shape and types, and validate_header then checks the values.
 * write_file_header frames the JSON with magic, version and a little-endian length.
 * read_file_header reverses that framing, then parses and validates, keeping the exact stored
 * bytes because header_hash is computed over them rather than over the record.
 */
#include "format/format.hpp"

#include <limits>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "crypto/digest.hpp"

using vltx::base::Failure;
using vltx::base::IoKind;
using vltx::base::Status;
using vltx::base::base64_encode;

namespace vltx::format {
namespace {

// read_file_header compares these four bytes, taken as a little-endian word, with kMagic;
// header_hash feeds these exact bytes into the digest.
constexpr std::uint8_t kMagicBytes[4] = {'V', 'L', 'T', 'X'};
// Low byte first, matching how read_file_header rebuilds the version from pre[4] and pre[5].
constexpr std::uint8_t kVersionBytes[2] = {kFileVersion & 0xFF, kFileVersion >> 8};

void put_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Non-ASCII bytes go through the UTF-8 decoder. Valid sequences are copied whole; each
      // invalid one becomes the three bytes of U+FFFD. The cursor moves by u.length, so how many
      // replacements a bad run yields is decided by decode_utf8.
      base::Utf8Char u = base::decode_utf8(s, i);
      // A header that the reader refuses would lock the archive for good.
      out += u.valid ? s.substr(i, u.length) : std::string_view("\xEF\xBF\xBD");
      i += u.length;
      continue;
    }
    // Past the UTF-8 branch the byte is plain ASCII, so the cursor moves by exactly one.
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Writes "<indent>"key": " on a new line, after the comma of the member before.
class ObjectWriter {
 public:
  // The opening brace is written at once, and `level` sets the member indent to 2 × level spaces.
  // A nested object is opened by calling key() on the parent first and then building a child
  // writer on the same string. close() must be called once; no destructor adds the brace.
  ObjectWriter(std::string& out, int level) : out_(out), level_(level) { out_ += '{'; }
  void key(std::string_view k) {
    // first_ keeps a comma off the first member; each later member gets a comma after the member
    // before it.
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(2 * level_), ' ');
    put_string(out_, k);
    out_ += ": ";
  }
  void close() {
    out_ += '\n';
    // The closing brace sits one level out, in line with the key that opened the object.
    out_.append(static_cast<std::size_t>(2 * (level_ - 1)), ' ');
    out_ += '}';
  }
  void number(std::string_view k, std::uint64_t v) {
    key(k);
    out_ += std::to_string(v);
  }
  void string(std::string_view k, std::string_view v) {
    key(k);
    put_string(out_, v);
  }
  void null(std::string_view k) {
    key(k);
    out_ += "null";
  }

 private:
  std::string& out_;
  int level_;
  bool first_ = true;
};

// Wraps a short field name into the fixed "header damaged (…)" text as a corruption failure.
// validate_header and the tests compare against these exact texts.
Failure corrupt(std::string_view what) {
  return Failure::corruption("заголовок архива повреждён (" + std::string(what) + ")", IoKind::Other);
}

// Little-endian 32-bit read; `p` must point at four readable bytes.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Readers of field values; a decoding fault is reported at the end of the value.
Status read_bytes(base::json::Parser& p, base::Bytes& out) {
  VLTX_TRY_ASSIGN(std::string text, p.read_string());
  auto decoded = base::base64_decode(text);
  // `out` is assigned only after decoding succeeds, so a failed field leaves its target untouched.
  if (!decoded.ok()) return p.error_here(decoded.error().text());
  out = std::move(decoded).value();
  return {};
}

Status read_instant(base::json::Parser& p, base::Instant& out) {
  VLTX_TRY_ASSIGN(std::string text, p.read_string());
  auto t = base::parse_rfc3339(text);
  if (!t.ok()) return p.error_here(t.error().text());
  out = *t;
  return {};
}

template <class T>
base::json::Field field(std::string_view key, T& target, Status (*read)(base::json::Parser&, T&)) {
  // The lambda holds `target` by reference. The Field array must not outlive the record it fills,
  // which is why every array here is local to its reader.
  return {key, true, [&target, read](base::json::Parser& p) { return read(p, target); }};
}

Status read_drand(base::json::Parser& p, DrandRef& out) {
  const base::json::Field fields[] = {
      {"chain_hash", true, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(out.chain_hash, q.read_string());
         return {};
       }},
      {"round", true, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(out.round, q.read_u64());
         return {};
       }},
  };
  // The record name appears in type errors, for example "expected struct DrandRef", and both keys
  // are required.
  return p.read_record("struct DrandRef", fields);
}

Status read_argon2(base::json::Parser& p, crypto::Argon2Params& out) {
  // Builds a reader for one u32 member. The reference passed in is captured, so the values land
  // directly in `out`.
  auto u32 = [](std::uint32_t& target) {
    return [&target](base::json::Parser& q) -> Status {
      VLTX_TRY_ASSIGN(target, q.read_u32());
      return {};
    };
  };
  const base::json::Field fields[] = {
      {"m_cost", true, u32(out.m_cost)},
      {"t_cost", true, u32(out.t_cost)},
      {"p_cost", true, u32(out.p_cost)},
      field("salt", out.salt, read_bytes),
  };
  return p.read_record("struct Argon2Params", fields);
}

}  // namespace

// Keys are always written in one fixed order, and optional members are written as null rather than
// left out. That makes the text a pure function of the record, which parse then serialize
// reproduces byte for byte. The reserve is only a size hint: 512 for the fixed text, 4/3 of tlock
// for its Base64 form, plus the comment.
base::Bytes serialize_header(const Header& h) {
  std::string out;
  out.reserve(512 + h.tlock.size() * 4 / 3 + (h.comment ? h.comment->size() : 0));
  ObjectWriter top(out, 1);
  top.number("format", h.format);
  top.string("created", base::format_rfc3339(h.created));
  top.string("unlock_at", base::format_rfc3339(h.unlock_at));
  top.key("drand");
  {
    // Level 2 indents the members by four spaces and puts the closing brace at two.
    ObjectWriter drand(out, 2);
    drand.string("chain_hash", h.drand.chain_hash);
    drand.number("round", h.drand.round);
    drand.close();
  }
  top.string("tlock", base64_encode(h.tlock));
  top.string("salt", base64_encode(h.salt));
  if (h.password) {
    top.key("password");
    ObjectWriter pw(out, 2);
    pw.number("m_cost", h.password->m_cost);
    pw.number("t_cost", h.password->t_cost);
    pw.number("p_cost", h.password->p_cost);
    pw.string("salt", base64_encode(h.password->salt));
    pw.close();
  } else {
    top.null("password");
  }
  top.key("totp");
  // ObjectWriter has no boolean writer, so the literal follows the key directly.
  out += h.totp ? "true" : "false";
  top.string("compression", h.compression);
  top.string("nonce_prefix", base64_encode(h.nonce_prefix));
  top.string("key_check", base64_encode(h.key_check));
  if (h.comment) {
    top.string("comment", *h.comment);
  } else {
    top.null("comment");
  }
  top.close();
  return base::Bytes(out.begin(), out.end());
}

// The preamble is 4 magic bytes, 2 version bytes and 4 length bytes, both numbers little-endian,
// followed by the JSON. When the length check fails, nothing at all is written.
Status write_file_header(base::Writer& out, std::span<const std::uint8_t> json) {
  // Four bytes hold the length: a longer header would be stored with a
  // wrapped length, its tail read as payload.
  if (json.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Failure("заголовок архива длиной " + std::to_string(json.size()) +
                   " байт не записать: поле длины вмещает не больше 4294967295");
  }
  std::uint8_t preamble[kPreambleSize] = {kMagicBytes[0], kMagicBytes[1], kMagicBytes[2], kMagicBytes[3],
                                          kVersionBytes[0], kVersionBytes[1]};
  auto len = static_cast<std::uint32_t>(json.size());
  // For a length of 0x00000102, bytes 6 to 9 become 02 01 00 00.
  for (int i = 0; i < 4; ++i) preamble[6 + i] = static_cast<std::uint8_t>(len >> (8 * i));
  VLTX_TRY(out.write(preamble));
  // If writing the preamble fails, VLTX_TRY returns early and the JSON is never written.
  return out.write(json);
}

// The parser ignores unknown keys and rejects duplicates, missing required keys, wrong types, and
// trailing text after the object. password and comment are not required, so both a missing key and
// a null value leave them empty. No value checks happen here; those are left to validate_header.
base::Result<Header> parse_header(std::string_view json) {
  Header h;
  base::json::Parser p(json);
  const base::json::Field fields[] = {
      {"format", true, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(h.format, q.read_u16());
         return {};
       }},
      field("created", h.created, read_instant),
      field("unlock_at", h.unlock_at, read_instant),
      field("drand", h.drand, read_drand),
      field("tlock", h.tlock, read_bytes),
      field("salt", h.salt, read_bytes),
      {"password", false, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(bool null, q.take_null());
         if (null) return {};
         // The optional is emplaced first so that read_argon2 fills the record in place.
         h.password.emplace();
         return read_argon2(q, *h.password);
       }},
      {"totp", true, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(h.totp, q.read_bool());
         return {};
       }},
      {"compression", true, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(h.compression, q.read_string());
         return {};
       }},
      field("nonce_prefix", h.nonce_prefix, read_bytes),
      field("key_check", h.key_check, read_bytes),
      {"comment", false, [&](base::json::Parser& q) -> Status {
         VLTX_TRY_ASSIGN(bool null, q.take_null());
         if (null) return {};
         VLTX_TRY_ASSIGN(h.comment, q.read_string());
         return {};
       }},
  };
  VLTX_TRY(p.read_record("struct Header", fields));
  VLTX_TRY(p.finish());
  return h;
}

// Checks run in a fixed order, and the first failure decides the message: format, compression,
// nonce size, key_check size, salt of 1 to 64 bytes, chain hash, then the Argon2 values. An
// unknown compression is an ordinary Failure, not a corruption. m_cost has an upper bound only.
Status validate_header(const Header& h) {
  if (h.format != kHeaderFormat) return corrupt("версия");
  if (h.compression != kCompressionZstd) {
    return Failure("неподдерживаемое сжатие «" + h.compression + "»");
  }
  if (h.nonce_prefix.size() != kNoncePrefixSize) return corrupt("нонс");
  if (h.key_check.size() != crypto::kKeyCheckSize) return corrupt("key_check");
  if (h.salt.empty() || h.salt.size() > 64) return corrupt("соль");
  const std::string& chain = h.drand.chain_hash;
  // Any length other than 64 fails at once. The && then carries a false result through the loop,
  // so one non-hex byte in either letter case fails the whole hash.
  bool hex = chain.size() == 64;
  for (char c : chain) hex = hex && base::is_hex_digit(c);
  if (!hex) return corrupt("хеш цепочки drand");
  if (h.password) {
    const crypto::Argon2Params& a = *h.password;
    // Bounds what a crafted header can make the password stretch demand.
    if (a.m_cost > 4194304 || a.t_cost < 1 || a.t_cost > 64 || a.p_cost < 1 || a.p_cost > 64) {
      return corrupt("параметры Argon2");
    }
    if (a.salt.size() < 8 || a.salt.size() > 64) return corrupt("соль Argon2");
  }
  return {};
}

base::Result<FileHeader> read_file_header(base::Reader& in) {
  // The I/O errors of the reads are dropped on purpose: an unreadable file
  // and a short one give the same text.
  const Failure not_archive("это не архив Veltrix");
  const Failure truncated = Failure::corruption("архив обрезан или это не архив Veltrix", IoKind::UnexpectedEof);
  std::uint8_t pre[kPreambleSize];
  // Reads stage by stage. Fewer than 4 bytes, or a wrong magic, means "not an archive". A cut
  // after a correct magic means "truncated". The version is checked before the length is even
  // read.
  auto got = base::read_up_to(in, std::span(pre, 4));
  if (!got.ok() || *got < 4) return not_archive;
  if (le32(pre) != kMagic) return not_archive;
  got = base::read_up_to(in, std::span(pre + 4, 2));
  if (!got.ok() || *got < 2) return truncated;
  // For example, bytes 2 and 1 give 2 + (1 << 8) = 258.
  unsigned version = pre[4] | unsigned{pre[5]} << 8;
  if (version != kFileVersion) {
    return Failure("версия формата " + std::to_string(version) + " не поддерживается (нужна " +
                   std::to_string(kFileVersion) + ")");
  }
  got = base::read_up_to(in, std::span(pre + 6, 4));
  if (!got.ok() || *got < 4) return truncated;
  std::uint32_t len = le32(pre + 6);
  // Checked before the buffer is taken: a damaged field cannot ask for more.
  if (len == 0 || len > kMaxHeaderLength) {
    return Failure::corruption("заголовок архива повреждён (длина " + std::to_string(len) + ")", IoKind::Other);
  }
  FileHeader out;
  // The buffer is sized from the already bounded length, and read_exact must fill all of it. A
  // file shorter than the length promises reports truncation.
  out.json.assign(len, 0);
  if (!base::read_exact(in, out.json).ok()) return truncated;
  // The exact stored bytes stay in out.json even though they have been parsed, because header_hash
  // is computed over them.
  auto header = parse_header(base::as_text(out.json));
  // Parse errors get the damage prefix. Validation errors below are returned as their own texts.
  if (!header.ok()) return Failure::corruption("заголовок архива повреждён: " + header.error().text(), IoKind::Other);
  VLTX_TRY(validate_header(*header));
  out.header = std::move(header).value();
  return out;
}

std::array<std::uint8_t, 32> header_hash(std::span<const std::uint8_t> json) {
  // The digest covers magic, version and JSON, in that order, but not the length field.
  return crypto::sha256({kMagicBytes, kVersionBytes, json});
}

}  // namespace vltx::format
