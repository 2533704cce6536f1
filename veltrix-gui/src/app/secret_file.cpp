// Copying, saving and reading the second-factor secret.
#include "app/secret_file.hpp"

#include "base/codec.hpp"
#include "lang/language.hpp"
#include "app/actions.hpp"
#include "base/utf8.hpp"
#include "files/own_file.hpp"
#include "platform/whole_file.hpp"
#include "totp/totp.hpp"

namespace veltrix::app {

using lang::failure_words;
using lang::tr;
using lang::tr_fmt;

std::string secret_file_name(const fs::path& archive) {
  // A name that begins with its only dot has no extension and stays whole.
  return vltx::base::to_utf8_lossy(archive.filename().stem().native()) + "-2fa.txt";
}

std::string secret_file_text(const fs::path& archive, std::span<const std::uint8_t> secret, std::string_view link) {
  // The file is the user's: its labels in the translation's own characters,
  // not in the glyph codes the window draws with; the values go in after.
  std::string text = lang::plain_text(tr("Veltrix 2FA\nАрхив: {archive}\nСекрет: {secret}\nСсылка: {uri}\n"));
  text = lang::fill_placeholder(std::move(text), "archive", vltx::base::to_utf8_lossy(archive.native()));
  text = lang::fill_placeholder(std::move(text), "secret", vltx::totp::format_totp_secret(secret));
  return lang::fill_placeholder(std::move(text), "uri", link);
}

std::string secret_clipboard_text(std::span<const std::uint8_t> secret) { return vltx::base::base32_encode(secret); }

std::optional<std::string> save_secret_file(const fs::path& path, std::string_view text) {
  if (path.filename().empty()) return tr_fmt("{path}: это не имя файла", {{"path", vltx::base::visible_text(path.native())}});
  // Every such file starts with its first line, the same in every language:
  // what a run that died while saving one left beside it starts so.
  vltx::platform::WholeFileOptions options;
  options.leftover_content = [](vltx::platform::File& f) { return vltx::platform::holds_beginning_of(f, "Veltrix 2FA\n", true); };
  if (auto s = files::save_chosen_file(path.native(), text, options); !s.ok()) return failure_words(s.error());
  return std::nullopt;
}

void save_secret_to(TotpSetupDialog& dialog, const fs::path& path, std::string_view link) {
  std::string text = secret_file_text(dialog.archive, dialog.secret(), link);
  const auto error = save_secret_file(path, text);
  wipe_text(text);
  if (error) {
    dialog.file_note = tr_fmt("Не удалось сохранить секрет: {error}", {{"error", vltx::base::visible_text(path.native()) + ": " + *error}});
    dialog.file_note_failed = true;
  } else {
    dialog.file_note = tr_fmt("Секрет сохранён: {path}", {{"path", vltx::base::visible_text(path.native())}});
    dialog.file_note_failed = false;
  }
}

vltx::base::Result<std::string> read_secret_text_file(const fs::path& path) {
  return vltx::platform::read_whole_file(path, kSecretFileLimit);
}

void load_secret_file(OpenDialog& dialog, const fs::path& path) {
  auto text = read_secret_text_file(path);
  if (!text.ok()) {
    dialog.file_complaint = tr_fmt("Не удалось открыть {path}: {err}", {{"path", vltx::base::visible_text(path.native())},
                                                                        {"err", failure_words(text.error())}});
    dialog.error = dialog.file_complaint;
    return;
  }
  // The reader looks at each line alone: a line of other text that is not
  // UTF-8 keeps no secret line from being found.
  const auto secret = vltx::totp::read_totp_secret(text.value());
  wipe_text(text.value());
  if (secret.ok()) {
    std::string formatted = vltx::totp::format_totp_secret(secret->span());
    dialog.secret.assign(formatted);
    wipe_text(formatted);
    if (dialog.error == dialog.file_complaint) dialog.error.reset();
    dialog.file_complaint.clear();
  } else {
    dialog.file_complaint = tr("В файле не найден секрет 2FA.");
    dialog.error = dialog.file_complaint;
  }
}

}  // namespace veltrix::app
