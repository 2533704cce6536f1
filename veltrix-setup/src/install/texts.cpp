// The installer's two text tables. Each entry names its text; the tables
// are checked at compile time to hold every text once, in the order of Text.
#include "install/texts.hpp"

namespace setup::install {
namespace {

// Pairs each text with the id it belongs to, so `complete` can check at build time that the string
// standing at a position really is the text of that position, rather than trusting the order of a
// bare list of strings.
struct Entry {
  // Must equal the entry's position in the table: `complete` compares it with the index `i`, so an
  // entry listed out of order, listed twice or left out puts a wrong id at some position.
  Text id;
  // Points at a string literal, which lives for the whole program, so the views copied into the
  // finished tables and handed out by `english_texts` and `russian_texts` never dangle. An empty
  // view counts as a missing text.
  std::string_view text;
};
using Entries = Entry[kSetupTextCount];

// Every text, each in its own place: a missing, doubled or misplaced entry
// fails here, not on a page.
constexpr bool complete(const Entries& entries) {
  // Checks positions 0 to kSetupTextCount − 1. An initializer list longer than the array does not
  // compile. A shorter one value-initializes the trailing entries, leaving them with id zero and
  // an empty text. For example, if a list ends one entry early, its last position holds {0, ""}.
  // That entry fails on both the id check and the empty check, so a forgotten text is caught even
  // when it belongs at the end.
  for (std::size_t i = 0; i < kSetupTextCount; ++i)
    if (entries[i].id != i || entries[i].text.empty()) return false;
  // Reached only when every position holds its own id and a non-empty text. With no gaps and no
  // doubles, each Text value then appears exactly once.
  return true;
}

// Drops the ids and keeps only the strings, so a SetupTexts can be indexed directly by a Text
// value. This function does not check the order itself. It is correct only because the
// static_asserts below have already proved that entry `i` carries id `i`.
constexpr SetupTexts table(const Entries& entries) {
  // Value-initialized so that the function stays usable in a constant expression. Every slot is
  // overwritten by the loop that follows.
  SetupTexts out{};
  // Slot `i` receives the text of entry `i`. Once `complete` holds, that is the text whose id is
  // `i`.
  for (std::size_t i = 0; i < kSetupTextCount; ++i) out[i] = entries[i].text;
  return out;
}

// Entries follow the order of Text, and every "{}" marks a place that `fill_text` fills with
// values in the order they are given. Callers pass the same values whichever table is chosen, so a
// text here and its Russian counterpart must hold the same number of "{}" standing for the same
// things in the same order. For example, kTextInstalledInto and kTextBinNotOnPath each take two
// values in both tables.
constexpr Entries kEnglishEntries = {
    {kTextSetupTitle, "Veltrix Setup"},
    {kTextUninstallTitle, "Uninstall Veltrix"},
    {kTextTagline, "Time-lock archiver"},
    {kTextVersion, "Version"},
    {kTextMegabytes, "MB"},
    {kTextDecimalSeparator, "."},
    {kTextStepWelcome, "Welcome"},
    {kTextStepTerms, "Terms"},
    {kTextStepOptions, "Options"},
    {kTextStepInstalling, "Installing"},
    {kTextStepFinish, "Finish"},
    {kTextStepConfirm, "Confirm"},
    {kTextStepRemoving, "Removing"},
    {kTextBack, "Back"},
    {kTextNext, "Next"},
    {kTextAgree, "I agree"},
    {kTextInstall, "Install"},
    {kTextUpdate, "Update"},
    {kTextCancel, "Cancel"},
    {kTextFinish, "Finish"},
    {kTextRetry, "Retry"},
    {kTextClose, "Close"},
    {kTextBrowse, "Browse…"},
    {kTextUninstall, "Uninstall"},
    {kTextWelcomeHeading, "Welcome to Veltrix"},
    {kTextWelcomeBody, "This wizard installs Veltrix on your computer. No administrator rights are needed: it is installed for the current user only."},
    {kTextFeatureDate, ".vltx archives that cannot be opened before a chosen date"},
    {kTextFeatureDrand, "The date is checked against the public drand beacon, not the PC clock"},
    {kTextFeatureProtection, "Optional extra protection with a password and a 2FA secret"},
    {kTextClickNext, "Click Next to continue."},
    {kTextAlreadyInstalled, "Veltrix is already installed — the installation will be updated."},
    {kTextTermsHeading, "Terms of use"},
    {kTextTermsIntro, "Please read before installing."},
    {kTextTermsBody, "\n\n\n\nImportant: Veltrix has no master key and no back door. A time-locked archive cannot be opened before its date — not by you and not by the authors. If you lose the password or the 2FA secret, the contents cannot be recovered.\n\nThe unlock date is confirmed by the public drand network; opening an archive after its date requires internet access."},
    {kTextOptionsHeading, "Installation options"},
    {kTextInstallFolder, "Install folder"},
    {kTextSpaceRequired, "Space required:"},
    {kTextDesktopIntegration, "Desktop integration"},
    {kTextOptionAssoc, "Open .vltx files with Veltrix"},
    {kTextOptionMenu, "Add commands to the file manager's context menu"},
    {kTextOptionStartMenu, "Applications menu shortcut"},
    {kTextOptionDesktop, "Desktop shortcut"},
    {kTextOptionPath, "Add vltx to PATH (command line)"},
    {kTextFolderNotFull, "Enter a full folder path, e.g. /home/user/Programs/Veltrix."},
    {kTextChooseFolder, "Choose a folder for Veltrix"},
    {kTextInstallingHeading, "Installing"},
    {kTextInstallingBody, "Please wait while Veltrix is being installed…"},
    {kTextChecking, "Checking…"},
    {kTextCopying, "Copying files…"},
    {kTextRegistering, "Registering file types and menus…"},
    {kTextShortcuts, "Creating shortcuts…"},
    {kTextPath, "Updating PATH…"},
    {kTextDone, "Done."},
    {kTextRunning, "Veltrix is running. Close all Veltrix windows and click Retry."},
    {kTextFailedHeading, "Installation could not be completed:"},
    {kTextFinishHeading, "Veltrix is installed"},
    {kTextFinishBody, "Setup has finished. Veltrix is available in the applications menu, and .vltx archives open with a double click."},
    {kTextUpdatedBody, "Veltrix has been updated to the latest version."},
    {kTextLaunch, "Launch Veltrix"},
    {kTextConfirmHeading, "Uninstall Veltrix"},
    {kTextConfirmBody, "Veltrix will be removed from this computer: the program, its shortcuts, the .vltx file association and the context menu commands."},
    {kTextArchivesKept, "Your .vltx archives will not be touched."},
    {kTextRemovingHeading, "Uninstalling"},
    {kTextRemovedHeading, "Veltrix has been removed"},
    {kTextRemovedBody, "The program has been removed from your computer. Your archives are still in place."},
    {kTextRemovingFiles, "Removing files…"},
    {kTextCleaningUp, "Removing menu entries and file types…"},
    {kTextTypeName, "Veltrix archive"},
    {kTextAddCommand, "Add to Veltrix archive…"},
    {kTextExtractCommand, "Extract here (Veltrix)"},
    {kTextShortcutDescription, "Veltrix — time-lock archiver"},
    {kTextInstalledInto, "installed {} into {}"},
    {kTextRemovedFrom, "removed from {}"},
    {kTextNotInstalled, "Veltrix is not installed"},
    {kTextNothingFound, "nothing of Veltrix was found in {}"},
    {kTextNeedsDisplay, "The setup wizard needs a display (DISPLAY or WAYLAND_DISPLAY is not set, or no window could be opened). To install without one, run: Veltrix-Setup /S [--dir FOLDER]; to remove: Veltrix-Setup --uninstall /S [--dir FOLDER]. Veltrix-Setup --help lists every switch."},
    {kTextUsage, "Usage: Veltrix-Setup [/S] [--dir FOLDER] [--no-assoc] [--no-menu] [--no-start] [--desktop] [--path]\n       Veltrix-Setup --uninstall [/S] [--dir FOLDER]\n\n  /S, --silent   no window: one line on standard error, status 0 (done), 1 (failed), 2 (Veltrix or vltx runs from the folder) or 130 (stopped by Ctrl+C)\n  --uninstall    remove Veltrix instead of installing it\n  --dir FOLDER   the installation folder (also --dir=FOLDER, /D=FOLDER)\n  --no-assoc     do not open .vltx files with Veltrix\n  --no-menu      no commands in the file managers' context menus\n  --no-start     no applications menu shortcut\n  --desktop      a desktop shortcut\n  --path         links to the programs in ~/.local/bin\n  --help         this text\n\nThe choices are remembered for the next update. VELTRIX_SETUP_LANG (en, ru) picks the language."},
    {kTextUnknownSwitch, "unknown switch: {} (Veltrix-Setup --help lists the switches)"},
    {kTextFolderNotText, "The folder path is not valid UTF-8 text. Choose a folder whose name is readable text."},
    {kTextMissingLibraries, "Libraries that Veltrix needs are missing: {}. Install them with: sudo apt-get install {}"},
    {kTextAccessDenied, "access denied: {}"},
    {kTextLinkInTheWay, "{}: a link stands where a folder or file of Veltrix belongs; remove it or choose another folder."},
    {kTextRecordDamaged, "{}: the installer's record of what it installed is damaged, so nothing was removed. Move it away: removal then takes only the files identical to this installer's."},
    {kTextRemovalFailedHeading, "Veltrix could not be removed:"},
    {kTextRunningConsole, "Veltrix is running. Close all Veltrix windows and run Veltrix-Setup again."},
    {kTextSwitchNeedsFolder, "{}: a folder must follow this switch (Veltrix-Setup --help lists the switches)"},
    {kTextWaitingForOtherRun, "Waiting for another Veltrix installer to finish…"},
    {kTextSettingsDamaged, "{}: the installer's settings file is damaged; move it away and run the installer again."},
    {kTextPathNotText, "{}: the PATH that the installer keeps there is not text, so it was left as it is."},
    {kTextBinNotOnPath, "{} is not on PATH until you log in again (or run: export PATH=\"{}:$PATH\")."},
    {kTextWizardLibrariesMissing, "The setup window cannot open: libraries it needs are missing: {}. Install them with: sudo apt-get install {} — or install without a window: Veltrix-Setup /S [--dir FOLDER]; to remove: Veltrix-Setup --uninstall /S [--dir FOLDER]."},
    {kTextWizardNotLoaded, "The setup window cannot open ({}). Install without a window: Veltrix-Setup /S [--dir FOLDER]; to remove: Veltrix-Setup --uninstall /S [--dir FOLDER]."},
    {kTextFolderNotEmpty, "{}: this folder is not empty and holds no Veltrix installation. Choose an empty or new folder."},
    {kTextFilesInTheWay, "{}: files that Veltrix did not install stand where it puts its own ({}). Move them away or choose another folder."},
    {kTextRecordDamagedInstall, "{}: the installer's record of what it installed is damaged, so nothing was written. Move it away and run the installer again."},
    {kTextHomeNotSet, "HOME is not set to a full folder path, so the installer cannot find your folders. Set HOME and run it again."},
    {kTextWaitingForProcess, "Waiting for another Veltrix installer (process {}) to finish…"},
    {kTextStopWithCtrlC, "Ctrl+C stops the wait."},
    {kTextKeptChanged, "kept {}: changed since it was installed"},
    {kTextKeptNotOurs, "kept {}: it is not Veltrix's"},
    {kTextConsoleRunning, "vltx is running from {}. Wait for it to finish or stop it, then click Retry."},
    {kTextConsoleRunningConsole, "vltx is running from {}. Wait for it to finish or stop it, then run Veltrix-Setup again."},
    {kTextSettingsNotAFile, "{}: the installer's settings file is not a regular file; move it away and run the installer again."},
    {kTextNotAssociated, ".vltx files are not associated with Veltrix: {} is not Veltrix's"},
    {kTextNoMenuEntry, "Veltrix is not in the applications menu: {} is not Veltrix's"},
    {kTextNoDesktopShortcut, "no desktop shortcut was made: {} is not Veltrix's"},
    {kTextNoDesktopFolder, "no desktop shortcut was made: there is no desktop folder"},
    {kTextKeptNotOurPlace, "kept {}: Veltrix no longer puts its files in that folder"},
    {kTextNoFileManagerCommand, "a file manager command was not added: {} is not Veltrix's"},
    {kTextKeptFolder, "kept {}: it holds files that are not Veltrix's"},
    {kTextRemovedEarlier, "removed the earlier installation in {}"},
    {kTextAlsoRemoved, "removed the installation in {} as well"},
    {kTextEarlierLeft, "the installation in {} was not removed whole ({}); Veltrix-Setup --uninstall /S removes the rest"},
    {kTextEarlierRunning, "the installation in {} stays while {} runs from it; Veltrix-Setup --uninstall /S removes it later"},
    {kTextRegistrationOnly, "no file of Veltrix was found in {}; only its registration was removed"},
    {kTextLockNotAFile, "{}: this is not the installer's lock file; move it away and run the installer again."},
    {kTextFinishPlain, "Setup has finished."},
    {kTextPathSemicolon, "{}: the folder's name holds \";\", which separates the folders of the user PATH, so it cannot be put on PATH. Choose another folder or install without adding it to PATH."},
    {kTextNotAFolder, "{}: a file stands where Veltrix needs a folder; move it away or choose another folder."},
};

// Kept in step with the English table: the same ids in the same order and the same "{}" places. A
// translation with fewer "{}" than its English counterpart silently drops the values passed for
// the missing places. One with more shows a literal "{}" to the user, because `fill_text` stops
// filling when the values run out.
constexpr Entries kRussianEntries = {
    {kTextSetupTitle, "Установка Veltrix"},
    {kTextUninstallTitle, "Удаление Veltrix"},
    {kTextTagline, "Архиватор с замком времени"},
    {kTextVersion, "Версия"},
    {kTextMegabytes, "МБ"},
    {kTextDecimalSeparator, ","},
    {kTextStepWelcome, "Приветствие"},
    {kTextStepTerms, "Условия"},
    {kTextStepOptions, "Параметры"},
    {kTextStepInstalling, "Установка"},
    {kTextStepFinish, "Готово"},
    {kTextStepConfirm, "Подтверждение"},
    {kTextStepRemoving, "Удаление"},
    {kTextBack, "Назад"},
    {kTextNext, "Далее"},
    {kTextAgree, "Принимаю"},
    {kTextInstall, "Установить"},
    {kTextUpdate, "Обновить"},
    {kTextCancel, "Отмена"},
    {kTextFinish, "Готово"},
    {kTextRetry, "Повторить"},
    {kTextClose, "Закрыть"},
    {kTextBrowse, "Обзор…"},
    {kTextUninstall, "Удалить"},
    {kTextWelcomeHeading, "Добро пожаловать в Veltrix"},
    {kTextWelcomeBody, "Мастер установит Veltrix на этот компьютер. Права администратора не нужны: программа ставится только для текущего пользователя."},
    {kTextFeatureDate, "Архивы .vltx, которые нельзя открыть раньше выбранной даты"},
    {kTextFeatureDrand, "Дата проверяется по публичному маяку drand, а не по часам компьютера"},
    {kTextFeatureProtection, "Дополнительная защита паролем и секретом 2FA"},
    {kTextClickNext, "Нажмите «Далее», чтобы продолжить."},
    {kTextAlreadyInstalled, "Veltrix уже установлен — установка будет обновлена."},
    {kTextTermsHeading, "Условия использования"},
    {kTextTermsIntro, "Прочитайте, пожалуйста, перед установкой."},
    {kTextTermsBody, "\n\n\n\nВажно: у Veltrix нет мастер-ключа и «чёрного хода». Архив с замком времени невозможно открыть раньше назначенной даты — ни вам, ни авторам программы. Если вы потеряете пароль или секрет 2FA, восстановить содержимое будет нельзя.\n\nДата открытия подтверждается публичной сетью drand; для открытия архива после наступления даты нужен доступ в интернет."},
    {kTextOptionsHeading, "Параметры установки"},
    {kTextInstallFolder, "Папка установки"},
    {kTextSpaceRequired, "Требуется на диске:"},
    {kTextDesktopIntegration, "Интеграция с рабочим столом"},
    {kTextOptionAssoc, "Открывать файлы .vltx в Veltrix"},
    {kTextOptionMenu, "Команды в контекстном меню файлового менеджера"},
    {kTextOptionStartMenu, "Ярлык в меню приложений"},
    {kTextOptionDesktop, "Ярлык на рабочем столе"},
    {kTextOptionPath, "Добавить vltx в PATH (командная строка)"},
    {kTextFolderNotFull, "Укажите полный путь к папке, например /home/user/Программы/Veltrix."},
    {kTextChooseFolder, "Выберите папку для Veltrix"},
    {kTextInstallingHeading, "Установка"},
    {kTextInstallingBody, "Подождите, Veltrix устанавливается…"},
    {kTextChecking, "Проверка…"},
    {kTextCopying, "Копирование файлов…"},
    {kTextRegistering, "Регистрация типов файлов и меню…"},
    {kTextShortcuts, "Создание ярлыков…"},
    {kTextPath, "Настройка PATH…"},
    {kTextDone, "Готово."},
    {kTextRunning, "Veltrix сейчас запущен. Закройте все окна Veltrix и нажмите «Повторить»."},
    {kTextFailedHeading, "Не удалось завершить установку:"},
    {kTextFinishHeading, "Veltrix установлен"},
    {kTextFinishBody, "Установка успешно завершена. Программа доступна в меню приложений, а архивы .vltx открываются двойным щелчком."},
    {kTextUpdatedBody, "Veltrix обновлён до последней версии."},
    {kTextLaunch, "Запустить Veltrix"},
    {kTextConfirmHeading, "Удаление Veltrix"},
    {kTextConfirmBody, "Veltrix будет удалён с этого компьютера: программа, ярлыки, связь с файлами .vltx и команды контекстного меню."},
    {kTextArchivesKept, "Ваши архивы .vltx не будут затронуты."},
    {kTextRemovingHeading, "Удаление"},
    {kTextRemovedHeading, "Veltrix удалён"},
    {kTextRemovedBody, "Программа удалена с компьютера. Ваши архивы остались на месте."},
    {kTextRemovingFiles, "Удаление файлов…"},
    {kTextCleaningUp, "Удаление пунктов меню и типов файлов…"},
    {kTextTypeName, "Архив Veltrix"},
    {kTextAddCommand, "Добавить в архив Veltrix…"},
    {kTextExtractCommand, "Извлечь здесь (Veltrix)"},
    {kTextShortcutDescription, "Veltrix — архиватор с замком времени"},
    {kTextInstalledInto, "версия {} установлена в {}"},
    {kTextRemovedFrom, "удалён из {}"},
    {kTextNotInstalled, "Veltrix не установлен"},
    {kTextNothingFound, "в {} не найдено ничего от Veltrix"},
    {kTextNeedsDisplay, "Мастеру установки нужен дисплей (DISPLAY и WAYLAND_DISPLAY не заданы или окно не открылось). Установить без него: Veltrix-Setup /S [--dir ПАПКА]; удалить: Veltrix-Setup --uninstall /S [--dir ПАПКА]. Все ключи: Veltrix-Setup --help."},
    {kTextUsage, "Запуск: Veltrix-Setup [/S] [--dir ПАПКА] [--no-assoc] [--no-menu] [--no-start] [--desktop] [--path]\n        Veltrix-Setup --uninstall [/S] [--dir ПАПКА]\n\n  /S, --silent   без окна: одна строка в стандартный поток ошибок, статус 0 (готово), 1 (ошибка), 2 (Veltrix или vltx работает из папки) или 130 (прервано Ctrl+C)\n  --uninstall    удалить Veltrix вместо установки\n  --dir ПАПКА    папка установки (также --dir=ПАПКА, /D=ПАПКА)\n  --no-assoc     не открывать файлы .vltx в Veltrix\n  --no-menu      без команд в контекстном меню файловых менеджеров\n  --no-start     без ярлыка в меню приложений\n  --desktop      ярлык на рабочем столе\n  --path         ссылки на программы в ~/.local/bin\n  --help         эта справка\n\nВыбор запоминается для следующего обновления. Язык задаёт VELTRIX_SETUP_LANG (en, ru)."},
    {kTextUnknownSwitch, "неизвестный ключ: {} (список ключей: Veltrix-Setup --help)"},
    {kTextFolderNotText, "Путь к папке не является текстом UTF-8. Выберите папку, имя которой читается как текст."},
    {kTextMissingLibraries, "Не хватает библиотек, нужных Veltrix: {}. Установите их: sudo apt-get install {}"},
    {kTextAccessDenied, "нет доступа: {}"},
    {kTextLinkInTheWay, "{}: на месте папки или файла Veltrix стоит ссылка; удалите её или выберите другую папку."},
    {kTextRecordDamaged, "{}: запись установщика о том, что он установил, повреждена, поэтому ничего не удалено. Уберите её: тогда будут удалены только файлы, совпадающие с файлами этого установщика."},
    {kTextRemovalFailedHeading, "Не удалось удалить Veltrix:"},
    {kTextRunningConsole, "Veltrix сейчас запущен. Закройте все окна Veltrix и запустите Veltrix-Setup снова."},
    {kTextSwitchNeedsFolder, "{}: после этого ключа нужна папка (список ключей: Veltrix-Setup --help)"},
    {kTextWaitingForOtherRun, "Ожидание завершения другого установщика Veltrix…"},
    {kTextSettingsDamaged, "{}: файл настроек установщика повреждён; уберите его и запустите установщик снова."},
    {kTextPathNotText, "{}: PATH, который хранит там установщик, не является текстом, поэтому он оставлен как есть."},
    {kTextBinNotOnPath, "{} попадёт в PATH только после нового входа в систему (или выполните: export PATH=\"{}:$PATH\")."},
    {kTextWizardLibrariesMissing, "Окно установки не открывается: не хватает нужных ему библиотек: {}. Установите их: sudo apt-get install {} — или установите без окна: Veltrix-Setup /S [--dir ПАПКА]; удалить: Veltrix-Setup --uninstall /S [--dir ПАПКА]."},
    {kTextWizardNotLoaded, "Окно установки не открывается ({}). Установите без окна: Veltrix-Setup /S [--dir ПАПКА]; удалить: Veltrix-Setup --uninstall /S [--dir ПАПКА]."},
    {kTextFolderNotEmpty, "{}: папка не пуста и не содержит установки Veltrix. Выберите пустую или новую папку."},
    {kTextFilesInTheWay, "{}: на месте файлов Veltrix лежат файлы, которые установил не он ({}). Уберите их или выберите другую папку."},
    {kTextRecordDamagedInstall, "{}: запись установщика о том, что он установил, повреждена, поэтому ничего не записано. Уберите её и запустите установщик снова."},
    {kTextHomeNotSet, "Переменная HOME не задана полным путём к папке, поэтому установщик не может найти ваши папки. Задайте HOME и запустите его снова."},
    {kTextWaitingForProcess, "Ожидание завершения другого установщика Veltrix (процесс {})…"},
    {kTextStopWithCtrlC, "Ctrl+C прерывает ожидание."},
    {kTextKeptChanged, "оставлен {}: изменён после установки"},
    {kTextKeptNotOurs, "оставлен {}: он не принадлежит Veltrix"},
    {kTextConsoleRunning, "vltx сейчас работает из {}. Дождитесь его завершения или остановите его и нажмите «Повторить»."},
    {kTextConsoleRunningConsole, "vltx сейчас работает из {}. Дождитесь его завершения или остановите его и запустите Veltrix-Setup снова."},
    {kTextSettingsNotAFile, "{}: файл настроек установщика не является обычным файлом; уберите его и запустите установщик снова."},
    {kTextNotAssociated, "файлы .vltx не связаны с Veltrix: {} не принадлежит Veltrix"},
    {kTextNoMenuEntry, "Veltrix нет в меню приложений: {} не принадлежит Veltrix"},
    {kTextNoDesktopShortcut, "ярлык на рабочем столе не создан: {} не принадлежит Veltrix"},
    {kTextNoDesktopFolder, "ярлык на рабочем столе не создан: папки рабочего стола нет"},
    {kTextKeptNotOurPlace, "оставлен {}: Veltrix больше не кладёт свои файлы в эту папку"},
    {kTextNoFileManagerCommand, "команда файлового менеджера не добавлена: {} не принадлежит Veltrix"},
    {kTextKeptFolder, "оставлена папка {}: в ней есть файлы, не принадлежащие Veltrix"},
    {kTextRemovedEarlier, "удалена прежняя установка в {}"},
    {kTextAlsoRemoved, "удалена также установка в {}"},
    {kTextEarlierLeft, "установка в {} удалена не полностью ({}); остальное удалит Veltrix-Setup --uninstall /S"},
    {kTextEarlierRunning, "установка в {} оставлена, пока из неё работает {}; удалить её потом можно командой Veltrix-Setup --uninstall /S"},
    {kTextRegistrationOnly, "в {} не найдено файлов Veltrix; удалена только его регистрация"},
    {kTextLockNotAFile, "{}: это не файл блокировки установщика; уберите его и запустите установщик снова."},
    {kTextFinishPlain, "Установка завершена."},
    {kTextPathSemicolon, "{}: в имени папки есть «;», которой разделяются папки PATH пользователя, поэтому её нельзя добавить в PATH. Выберите другую папку или установите без добавления в PATH."},
    {kTextNotAFolder, "{}: на месте папки Veltrix лежит файл; уберите его или выберите другую папку."},
};

// Evaluated by the compiler, so an incomplete table stops the build instead of showing a blank on
// a page. Adding a new Text value raises kSetupTextCount, which leaves each table one
// value-initialized entry short. Both asserts then fail until both languages carry the new text in
// its place.
static_assert(complete(kEnglishEntries));
// Checked separately from the English table: each language must be complete on its own, because
// either one may be the only table a run uses.
static_assert(complete(kRussianEntries));

// Built at compile time and constant-initialized. Code that reaches it during other files' static
// initialization therefore already sees the filled table, with no order-of-initialization hazard.
constexpr SetupTexts kEnglish = table(kEnglishEntries);
// Same construction as the English table; both rest on the checks just above.
constexpr SetupTexts kRussian = table(kRussianEntries);

}  // namespace

// Returns a reference to a namespace-scope constant that lives for the whole run, so callers may
// keep the reference, or views taken from it, for as long as they like.
const SetupTexts& english_texts() { return kEnglish; }
// Same guarantee as `english_texts`. Which of the two a run uses is decided by the caller, not
// here.
const SetupTexts& russian_texts() { return kRussian; }

// Replaces each "{}" in `pattern`, from left to right, with the next value. For example,
// "installed {} into {}" with {"A", "B"} gives "installed A into B". Surplus values are ignored.
// When values run out, the remaining "{}" stay as written, so "x {} y {}" with {"a"} gives "x a y
// {}". An empty pattern gives an empty string.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
  // Built up piece by piece. The pattern is a view and is never modified; only the view is
  // narrowed as the loop consumes it.
  std::string out;
  // Walks the values once, in the order given, pairing the n-th value with the n-th "{}" found.
  auto next = values.begin();
  for (;;) {
    // Searches only what is left of the pattern. Text already copied, including the inserted
    // values, is never searched again. A value that itself contains "{}" is therefore inserted as
    // it stands and never filled in turn.
    const auto at = pattern.find("{}");
    // Ends the loop when either the placeholders or the values run out. The remaining part of the
    // pattern is appended whole after the loop.
    if (at == std::string_view::npos || next == values.end()) break;
    // Copies the text before the placeholder unchanged. When "{}" opens the pattern, `at` is 0 and
    // nothing is copied.
    out += pattern.substr(0, at);
    // Inserts the value verbatim. Paths and messages are therefore not escaped or quoted here; any
    // quoting comes from the pattern itself.
    out += *next++;
    // Skips the copied text plus the two characters of "{}", so the next search starts just after
    // this placeholder. For example, with "a{}b" the view becomes "b".
    pattern.remove_prefix(at + 2);
  }
  // Appends the tail. This holds any text after the last filled "{}", and any placeholders left
  // unfilled because the values ran out.
  out += pattern;
  // Returns a new string by value, so the result does not depend on the lifetimes of the pattern
  // or the values.
  return out;
}

}  // namespace setup::install
