// Reading the header, opening with the drand signature and the factors, and
// the reader stack of a payload.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "archive/archive.hpp"
#include "compression/compress.hpp"
#include "archive/detail/opening.hpp"
#include "archive/paths.hpp"
#include "crypto/kdf.hpp"
#include "crypto/stream.hpp"
#include "platform/file.hpp"
#include "tlock/tlock.hpp"

using vltx::base::Error;
using vltx::base::Reader;
using vltx::base::Result;
using vltx::base::hex_decode_into;

namespace vltx::archive {
namespace {

constexpr std::size_t kFileBuffer = 8192;
// Threads that open chunks ahead of the decoder: two keep a decoder at full
// speed fed with room to spare, and the pool (a few MiB) stays small.
constexpr unsigned kOpeningThreads = 2;

// The whole reader stack of one payload, owned in one place so that the
// references each layer holds to the one below stay valid for its life.
// Reading runs on a thread of its own and opening on two more, a few chunks
// ahead of the decoder; everything above (progress, decoder, tar) stays on the
// caller's thread, the progress callback included. The members go in
// reverse order, so the threads are joined before the file they read goes.
class OwnedPayload final : public Reader {
 public:
  OwnedPayload(platform::File file, const OpenedArchive& archive, const std::array<std::uint8_t, 32>& aad)
      : file_(std::move(file)),
        buffered_(file_, kFileBuffer),
        opening_(buffered_, {archive.key.span(), archive.header.nonce_prefix, aad}, kOpeningThreads) {}

  // With a callback, progress is reported on the decrypted bytes; the decoder
  // reads above it, so draining the rest of the stream reports as well.
  void add_progress(const ProgressCallback& callback, std::uint64_t total, ProgressPhase phase) {
    progress_ = std::make_unique<ProgressReader>(std::make_unique<Borrowed>(opening_), callback, total, phase);
  }

  base::Status start() {
    Reader& below = progress_ ? static_cast<Reader&>(*progress_) : opening_;
    zstd_ = std::make_unique<compression::ZstdReader>(below);
    VLTX_TRY(zstd_->start());
    payload_ = std::make_unique<compression::PayloadReader>(*zstd_, below);
    return {};
  }

  Result<std::size_t> read(std::span<std::uint8_t> dst) override { return payload_->read(dst); }

 private:
  class Borrowed final : public Reader {
   public:
    explicit Borrowed(Reader& inner) : inner_(inner) {}
    Result<std::size_t> read(std::span<std::uint8_t> dst) override { return inner_.read(dst); }

   private:
    Reader& inner_;
  };

  platform::File file_;
  base::BufferedReader buffered_;
  detail::OpeningReader opening_;
  std::unique_ptr<ProgressReader> progress_;
  std::unique_ptr<compression::ZstdReader> zstd_;
  std::unique_ptr<compression::PayloadReader> payload_;
};

// The chain key that every beacon signature is checked against.
const std::array<std::uint8_t, tlock::kPublicKeySize>& quicknet_key() {
  static const auto key = [] {
    std::array<std::uint8_t, tlock::kPublicKeySize> out{};
    if (!hex_decode_into(drand::kQuicknet.public_key_hex, out).ok()) base::internal_error("built-in drand public key");
    return out;
  }();
  return key;
}

// The header must name the round and chain that its time lock names: one
// that says otherwise was changed after it was written. Checked before any
// relay is asked, so that a changed round or chain hash is named as damage,
// not as a lock, an unpublished round or a foreign network.
std::optional<Error> check_lock(const format::Header& h) {
  auto target = tlock::read_target(h.tlock);
  if (!target.ok()) return Error::corrupt("замок времени повреждён: " + target.error().text());
  std::array<std::uint8_t, 32> chain{};
  if (!hex_decode_into(h.drand.chain_hash, chain).ok() || chain != target->chain || target->round != h.drand.round) {
    return Error::corrupt("заголовок архива повреждён (раунд или хеш цепочки drand расходятся с замком времени)");
  }
  return std::nullopt;
}

// What a failed fetch means for the opening.
Error fetch_error(const drand::Failed& failed, std::uint64_t round) {
  using Cause = drand::Failed::Cause;
  switch (failed.cause) {
    case Cause::Forged: return Error::beacon_rejected(round, failed.message);
    case Cause::NotPublished: return Error::not_published(drand::round_time(round), round, failed.message);
    case Cause::NotServed: return Error::round_not_served(drand::round_time(round), round, failed.message);
    case Cause::BadAnswer: return Error::relay_fault(round, failed.message);
    case Cause::Unreachable: break;
  }
  return Error::drand_unavailable(failed.message);
}

}  // namespace

Result<format::Header> read_info(const fs::path& path) {
  auto file = platform::File::open_read(path);
  if (!file.ok()) return std::move(file).error().context("открытие " + file_path_for_message(path));
  base::BufferedReader in(*file, kFileBuffer);
  VLTX_TRY_ASSIGN(format::FileHeader fh, format::read_file_header(in));
  return std::move(fh.header);
}

Result<OpenedArchive, Error> open_archive(const fs::path& path, std::span<const std::uint8_t> signature,
                                          const Credentials& credentials) {
  auto file = platform::File::open_read(path);
  if (!file.ok()) return Error::from_failure(std::move(file).error().context("открытие " + file_path_for_message(path)));
  format::FileHeader fh;
  {
    base::BufferedReader in(*file, kFileBuffer);
    auto read = format::read_file_header(in);
    if (!read.ok()) return Error::from_failure(read.error());
    fh = std::move(read).value();
  }
  (void)file->close();
  const format::Header& h = fh.header;
  if (auto damaged = check_lock(h)) return *damaged;

  // A wrong signature fails here, before any password stretching. Once the
  // signature is known to be the chain's own for the header's round, a lock
  // that it does not open is damage.
  auto share = tlock::decrypt(h.drand.chain_hash, signature, h.tlock);
  if (!share.ok()) {
    if (drand::is_builtin_chain(h.drand.chain_hash) && tlock::verify_beacon(quicknet_key(), h.drand.round, signature)) {
      return Error::corrupt("замок времени повреждён: верная подпись drand его не открывает (" +
                            share.error().full() + ")");
    }
    return Error::other("tlock: подпись drand не подошла (" + share.error().full() + ")");
  }

  std::optional<base::SecretBytes> password_key;
  if (h.password) {
    if (!credentials.password || credentials.password->empty()) return Error::password_required();
    auto key = crypto::derive_password_key(base::as_text(credentials.password->span()), *h.password);
    if (!key.ok()) return Error::other(key.error().text());
    password_key = std::move(key).value();
  }
  std::optional<std::span<const std::uint8_t>> secret;
  if (h.totp) {
    if (!credentials.totp_secret) return Error::totp_required();
    secret = credentials.totp_secret->span();
  }
  std::optional<std::span<const std::uint8_t>> pk;
  if (password_key) pk = password_key->span();
  base::SecretBytes key = crypto::derive_payload_key(h.salt, share->span(), pk, secret);
  // The share and the password key wipe themselves when they go out of
  // scope; so does a rejected payload key. Without factors the key comes
  // from the header and the lock alone, so a key check that fails is damage.
  if (!crypto::key_check_matches(key.span(), h.key_check)) {
    if (!h.password && !h.totp) return Error::corrupt("архив повреждён: проверка ключа не пройдена (key_check)");
    return Error::wrong_key();
  }

  OpenedArchive out;
  out.path = path;
  out.payload_offset = format::kPreambleSize + fh.json.size();
  out.header = std::move(fh.header);
  out.header_json = std::move(fh.json);
  out.key = std::move(key);
  return out;
}

Unlock unlock_by_drand(const fs::path& path, const Credentials& credentials, const drand::FetchContext& context,
                       std::optional<std::span<const std::uint8_t>> known_signature,
                       const std::function<void(std::uint64_t round)>& asking) {
  auto info = read_info(path);
  if (!info.ok()) return {Error::from_failure(info.error()), std::nullopt};
  const format::DrandRef& ref = info->drand;
  if (auto damaged = check_lock(*info)) return {std::move(*damaged), std::nullopt};
  // Relays are asked only for the chain whose key checks their answers.
  if (!drand::is_builtin_chain(ref.chain_hash)) return {Error::unsupported_chain(ref.chain_hash), std::nullopt};

  base::Bytes signature;
  if (known_signature && context.verify && context.verify(quicknet_key(), ref.round, *known_signature)) {
    signature.assign(known_signature->begin(), known_signature->end());
  } else {
    if (asking) asking(ref.round);
    auto fetched = drand::fetch_beacon(drand::kQuicknet.hash, ref.round, context);
    if (const auto* not_yet = std::get_if<drand::NotYet>(&fetched)) {
      return {Error::locked(not_yet->time, not_yet->round), std::nullopt};
    }
    if (const auto* failed = std::get_if<drand::Failed>(&fetched)) return {fetch_error(*failed, ref.round), std::nullopt};
    const auto& got = std::get<drand::Got<drand::Signature>>(fetched);
    signature.assign(got.value.begin(), got.value.end());
  }
  return {open_archive(path, signature, credentials), std::move(signature)};
}

Result<std::unique_ptr<Reader>> open_payload(const OpenedArchive& archive, const ProgressCallback& callback,
                                             ProgressPhase phase) {
  VLTX_TRY_ASSIGN(platform::File file, platform::File::open_read(archive.path));
  std::uint64_t total = 0;
  if (callback) {
    VLTX_TRY_ASSIGN(total, file.size());
  }
  VLTX_TRY(file.seek(archive.payload_offset));
  auto aad = format::header_hash(archive.header_json);
  auto payload = std::make_unique<OwnedPayload>(std::move(file), archive, aad);
  if (callback) payload->add_progress(callback, total, phase);
  // The decoder reads the frame header at once, which already opens the
  // first chunk: a wrong key or a damaged start shows here.
  base::Status started = payload->start();
  if (!started.ok()) {
    // A stop asked for at the first report is no damage.
    if (started.error().cancelled()) return std::move(started).error();
    // As a context, so that the corruption mark and the kind stay; once: the
    // stream's own checks already begin with these words.
    if (started.error().text().starts_with(kArchiveDamaged)) return std::move(started).error();
    return std::move(started).error().context(std::string(kArchiveDamaged));
  }
  return std::unique_ptr<Reader>(std::move(payload));
}

base::Status finish_payload(std::unique_ptr<Reader> payload) { return base::drain(*payload); }

}  // namespace vltx::archive
