// The installer's texts: two fixed tables, English and Russian, with an
// entry for every Text below, in its order. Everything the installer shows,
// prints or registers comes from the table chosen at start; other code holds
// a reference to it and reads a text by its name (texts[kTextBrowse]), so a
// text added anywhere moves no other.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace setup::install {

enum Text : std::size_t {
  // The window's titles, the side panel, units.
  kTextSetupTitle,
  kTextUninstallTitle,
  kTextTagline,
  kTextVersion,
  kTextMegabytes,
  kTextDecimalSeparator,
  // The side panel's steps.
  kTextStepWelcome,
  kTextStepTerms,
  kTextStepOptions,
  kTextStepInstalling,
  kTextStepFinish,
  kTextStepConfirm,
  kTextStepRemoving,
  // Buttons.
  kTextBack,
  kTextNext,
  kTextAgree,
  kTextInstall,
  kTextUpdate,
  kTextCancel,
  kTextFinish,
  kTextRetry,
  kTextClose,
  kTextBrowse,
  kTextUninstall,
  // The pages: welcome, terms, options, progress, finish, removal.
  kTextWelcomeHeading,
  kTextWelcomeBody,
  kTextFeatureDate,
  kTextFeatureDrand,
  kTextFeatureProtection,
  kTextClickNext,
  kTextAlreadyInstalled,
  kTextTermsHeading,
  kTextTermsIntro,
  kTextTermsBody,
  kTextOptionsHeading,
  kTextInstallFolder,
  kTextSpaceRequired,
  kTextDesktopIntegration,
  kTextOptionAssoc,
  kTextOptionMenu,
  kTextOptionStartMenu,
  kTextOptionDesktop,
  kTextOptionPath,
  kTextFolderNotFull,
  kTextChooseFolder,
  kTextInstallingHeading,
  kTextInstallingBody,
  // The engines' steps and failures.
  kTextChecking,
  kTextCopying,
  kTextRegistering,
  kTextShortcuts,
  kTextPath,
  kTextDone,
  kTextRunning,
  kTextFailedHeading,
  kTextFinishHeading,
  kTextFinishBody,
  kTextUpdatedBody,
  kTextLaunch,
  kTextConfirmHeading,
  kTextConfirmBody,
  kTextArchivesKept,
  kTextRemovingHeading,
  kTextRemovedHeading,
  kTextRemovedBody,
  kTextRemovingFiles,
  kTextCleaningUp,
  // Registered with the desktop: the file type, the context-menu commands, the shortcuts' description.
  kTextTypeName,
  kTextAddCommand,
  kTextExtractCommand,
  kTextShortcutDescription,
  // Silent mode and the command line.
  kTextInstalledInto,
  kTextRemovedFrom,
  kTextNotInstalled,
  kTextNothingFound,
  kTextNeedsDisplay,
  kTextUsage,
  kTextUnknownSwitch,
  kTextFolderNotText,
  kTextMissingLibraries,
  kTextAccessDenied,
  kTextLinkInTheWay,
  kTextRecordDamaged,
  kTextRemovalFailedHeading,
  kTextRunningConsole,
  kTextSwitchNeedsFolder,
  kTextWaitingForOtherRun,
  kTextSettingsDamaged,
  kTextPathNotText,
  kTextBinNotOnPath,
  kTextWizardLibrariesMissing,
  kTextWizardNotLoaded,
  // What the installer refuses, keeps and waits for.
  kTextFolderNotEmpty,
  kTextFilesInTheWay,
  kTextRecordDamagedInstall,
  kTextHomeNotSet,
  kTextWaitingForProcess,
  kTextStopWithCtrlC,
  kTextKeptChanged,
  kTextKeptNotOurs,
  kTextConsoleRunning,
  kTextConsoleRunningConsole,
  kTextSettingsNotAFile,
  // What a run says of what it kept, took away or could not do.
  kTextNotAssociated,
  kTextNoMenuEntry,
  kTextNoDesktopShortcut,
  kTextNoDesktopFolder,
  kTextKeptNotOurPlace,
  kTextNoFileManagerCommand,
  kTextKeptFolder,
  kTextRemovedEarlier,
  kTextAlsoRemoved,
  kTextEarlierLeft,
  kTextEarlierRunning,
  kTextRegistrationOnly,
  kTextLockNotAFile,
  kTextFinishPlain,
  kTextPathSemicolon,
  kTextNotAFolder,
  kTextToolMissing,
  kTextNotAssociatedBecause,
  kTextDatabaseNotRebuilt,
  kTextNothingRemoved,
  kTextRecordNotUpdated,
  kTextStoppedInstalling,
  kTextStoppedRemoving,
  kTextLeadsToRemoved,
  kSetupTextCount
};

using SetupTexts = std::array<std::string_view, kSetupTextCount>;

const SetupTexts& english_texts();
const SetupTexts& russian_texts();

// A table text with each "{}" replaced, in order, by the next of `values`;
// the values are inserted as they are, never read as patterns themselves.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace setup::install
