// The second-factor secret as files hold it: the text the set-up dialog
// copies and saves, the saving itself, and the reading of a saved secret
// into the open dialog. The dispatcher calls these once the user has chosen
// a file; the dialogs only report the choice.
//
// The saved file holds the secret in clear at the user's request, so it is
// made readable by its owner alone (0600): written to a fresh file beside the
// target and renamed over it, so a failed write never leaves a half file or
// a file of looser mode in the target's place. No toolkit here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/state.hpp"

namespace veltrix::app {

namespace fs = std::filesystem;

// The suggested file name: the archive's file name without its last
// extension, then "-2fa.txt" (backup.2026.vltx gives backup.2026-2fa.txt).
std::string secret_file_name(const fs::path& archive);

// The file's text (translated): archive path, grouped secret and link.
std::string secret_file_text(const fs::path& archive, std::span<const std::uint8_t> secret, std::string_view link);

// The secret as the clipboard gets it: Base32 without blanks or padding.
std::string secret_clipboard_text(std::span<const std::uint8_t> secret);

// Writes `text` to `path` with mode 0600, replacing what was there. The
// answer is none on success, else the reason (the system's text).
std::optional<std::string> save_secret_file(const fs::path& path, std::string_view text);

// "Сохранить в файл…" with the file chosen: writes the file and notes the
// outcome in the record (shown under the buttons).
void save_secret_to(TotpSetupDialog& dialog, const fs::path& path, std::string_view link);

// The largest secret file read.
inline constexpr std::size_t kSecretFileLimit = 1024 * 1024;

// The whole content of a regular file of at most kSecretFileLimit bytes, or
// why it could not be read. Anything but a regular file (a FIFO, a device, a
// folder) is refused before it is opened for reading. The text need not be
// UTF-8: the secret's line is found among lines of any other text.
vltx::base::Result<std::string> read_secret_text_file(const fs::path& path);

// "Загрузить из файла…" with the file chosen: a secret found fills the field
// (grouped by four); a file without one, or one that cannot be read
// (missing, a folder, a FIFO, too large), leaves the field and says why in
// the dialog's error.
void load_secret_file(OpenDialog& dialog, const fs::path& path);

}  // namespace veltrix::app
