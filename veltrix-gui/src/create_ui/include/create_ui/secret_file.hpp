// The second-factor secret as the set-up dialog copies and saves it.
//
// The saved file holds the secret in clear at the user's request, so it is
// made readable by its owner alone (0600): written to a fresh file beside the
// target and renamed over it, so a failed write never leaves a half file or
// a file of looser mode in the target's place. No toolkit here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrix::create_ui {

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

}  // namespace veltrix::create_ui
