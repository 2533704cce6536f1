// Creating an archive: the random material, the time lock of the key share,
// the payload key, the header, and the packed inputs through the pipeline.
#include <utility>

#include "archive/detail/guard.hpp"
#include "archive/detail/pipeline.hpp"
#include "archive/pack.hpp"
#include "archive/paths.hpp"
#include "base/utf8.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "tlock/tlock.hpp"
#include "totp/totp.hpp"

namespace vltx::archive {
namespace {

constexpr std::size_t kShareSize = 32;
constexpr std::size_t kSaltSize = 16;

}  // namespace

namespace detail {

base::Result<format::Header> create_archive(const fs::path& target, const std::vector<fs::path>& inputs,
                                            const CreateOptions& options, const ProgressCallback& callback, const base::Clock& clock,
                                            const PipelineHooks& hooks, const WriteSettings& settings) {
  if (options.totp_secret && options.totp_secret->size() < totp::kTotpMinSecretSize) {
    return base::Failure("секрет 2FA слишком короткий");
  }
  auto now = [&] { return clock ? clock() : base::system_now(); };
  const base::Instant unlock_at = options.unlock_at ? *options.unlock_at : now();
  const std::uint64_t round = drand::round_at(unlock_at);

  base::SecretBytes share = crypto::random_secret(kShareSize);
  VLTX_TRY_ASSIGN(base::Bytes public_key, base::hex_decode(drand::kQuicknet.public_key_hex));
  auto locked = tlock::encrypt(public_key, drand::kQuicknet.hash, round, share.span());
  if (!locked.ok()) return base::Failure("tlock: " + locked.error().full());

  format::Header h;
  h.salt = crypto::random_bytes(kSaltSize);
  std::optional<base::SecretBytes> password_key;
  if (options.password && !options.password->empty()) {
    crypto::Argon2Params params;  // the defaults are those of new archives
    params.salt = crypto::random_bytes(kSaltSize);
    VLTX_TRY_ASSIGN(password_key, crypto::derive_password_key(base::as_text(options.password->span()), params));
    h.password = std::move(params);
  }
  std::optional<std::span<const std::uint8_t>> pk, secret;
  if (password_key) pk = password_key->span();
  if (options.totp_secret) secret = options.totp_secret->span();
  const base::SecretBytes key = crypto::derive_payload_key(h.salt, share.span(), pk, secret);
  share.clear();
  password_key.reset();

  h.created = now();
  h.unlock_at = unlock_at;
  h.drand = format::DrandRef{std::string(drand::kQuicknet.hash), round};
  h.tlock = std::move(locked).value();
  h.totp = options.totp_secret.has_value();
  h.nonce_prefix = crypto::random_bytes(format::kNoncePrefixSize);
  crypto::KeyCheck check = crypto::derive_key_check(key.span());
  h.key_check.assign(check.begin(), check.end());
  // A comment of white space only is no comment; any other is kept as given.
  if (options.comment && !base::trim_unicode_white_space(*options.comment).empty()) h.comment = *options.comment;
  // Checked before any file exists: a header readers refuse would make an
  // archive nobody can open.
  VLTX_TRY_ASSIGN(base::Bytes json, serialize_checked(h));

  VLTX_TRY_ASSIGN(std::vector<InputFile> collected, collect_input_files(inputs));
  // Packing skips the target, so an input that is the target itself would
  // silently vanish from the archive and then be replaced by it.
  std::vector<fs::path> self;
  if (auto t = resolve_path(target)) self.push_back(std::move(*t));
  if (auto i = find_excluded_input(collected, self)) {
    return base::Failure("нельзя упаковать архив в самого себя: " + file_path_for_message(collected[*i].given_path));
  }

  // Held until the new file is in place: an add or delete of the archive
  // that stands there now finishes first.
  VLTX_TRY_ASSIGN(WriteTarget destination, lock_target(target, false, settings.notify));
  destination.new_name_only = options.new_name_only;
  VLTX_TRY(write_archive(destination, h, std::move(json), key.span(), std::nullopt,
                         [&](tar::TarWriter& writer, const fs::path& temp_path) -> base::Status {
                           std::vector<fs::path> exclusions;
                           for (const fs::path& p : {target, temp_path}) {
                             if (auto r = resolve_path(p)) exclusions.push_back(std::move(*r));
                           }
                           return pack_entries(writer, collected, "", exclusions, callback);
                         },
                         hooks, settings, nullptr, [&]() -> base::Status {
                           if (!options.before_commit) return {};
                           return options.before_commit(h);
                         }));
  return h;
}

}  // namespace detail

base::Result<format::Header> create_archive(const fs::path& target, const std::vector<fs::path>& inputs,
                                            const CreateOptions& options, const ProgressCallback& callback, const base::Clock& clock,
                                            const WriteSettings& settings) {
  return detail::call_guarded([&] { return detail::create_archive(target, inputs, options, callback, clock, {}, settings); });
}

}  // namespace vltx::archive
