// The installer's texts: two fixed tables of 82 entries, English and Russian.
// Everything the installer shows, prints or registers comes from the table
// chosen at start; other code holds a reference to it and reads by index.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace setup::install {

inline constexpr std::size_t kSetupTextCount = 87;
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
  kTextInstalledInto = 71,
  kTextRemovedFrom = 72,
  kTextNotInstalled = 73,
  kTextNothingFound = 74,
  kTextNeedsDisplay = 75,
  kTextUsage = 76,
  kTextUnknownSwitch = 77,
  kTextFolderNotText = 78,
  kTextMissingLibraries = 79,
  kTextAccessDenied = 80,
  kTextLinkInTheWay = 81,
  kTextRecordDamaged = 82,
  kTextRemovalFailedHeading = 83,
  kTextRunningConsole = 84,
  kTextSwitchNeedsFolder = 85,
  kTextWaitingForOtherRun = 86,
};

// A table text with each "{}" replaced, in order, by the next of `values`;
// the values are inserted as they are, never read as patterns themselves.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace setup::install
