// The installer's texts: two fixed tables of 71 entries, English and Russian.
// Everything the installer shows, prints or registers comes from the table
// chosen at start; other code holds a reference to it and reads by index.
#pragma once

#include <array>
#include <string_view>

namespace setup {

inline constexpr std::size_t kSetupTextCount = 71;
using SetupTexts = std::array<std::string_view, kSetupTextCount>;

const SetupTexts& english_texts();
const SetupTexts& russian_texts();

// Indices the engines and the silent road use by name.
enum Text : std::size_t {
  kTextFolderNotFull = 43,
  kTextChecking = 47,
  kTextCopying = 48,
  kTextRegistering = 49,
  kTextShortcuts = 50,
  kTextPath = 51,
  kTextDone = 52,
  kTextRunning = 53,
  kTextFailedHeading = 54,
  kTextRemovingFiles = 65,
  kTextCleaningUp = 66,
  kTextTypeName = 67,
  kTextAddCommand = 68,
  kTextExtractCommand = 69,
  kTextShortcutDescription = 70,
};

}  // namespace setup
