/*
 * Turns a desktop::Problem into one sentence for the user, in the current language, through tr and
 * tr_fmt. problem_words picks a sentence by kind for the opener, file dialog and viewing-folder
 * problems, filling its placeholders from the problem's fields. Every trash kind breaks out of the
 * switch into one shared sentence, whose reason trash_reason supplies. Each path passes through
 * shown before it goes into a message.
 */
#include "app/problem_text.hpp"

#include "base/utf8.hpp"
#include "files/paths.hpp"
#include "lang/language.hpp"

namespace veltrix::app {

namespace fs = std::filesystem;

using lang::system_error_words;
using lang::tr;
using lang::tr_fmt;

namespace {

using desktop::ProblemKind;

// Every path in a message is shown as visible_text of its native form, never inserted raw.
std::string shown(const fs::path& path) { return vltx::base::visible_text(path.native()); }

// Why an item did not reach the trash.
std::string trash_reason(const desktop::Problem& p) {
  // Kinds with a fixed reason return it here; TrashNotOurs names the trash folder in p.where, not
  // the item.
  switch (p.kind) {
    case ProblemKind::TrashNoHome: return tr("корзина недоступна: не задана папка HOME");
    case ProblemKind::TrashOtherDisk: return tr("корзина находится на другом диске");
    case ProblemKind::TrashNoFreeName: return tr("в корзине нет свободного имени");
    case ProblemKind::TrashBadPath: return tr("этот путь нельзя переместить");
    case ProblemKind::TrashNotOurs:
      return tr_fmt("папка корзины {path} принадлежит другому пользователю", {{"path", shown(p.where)}});
    default: break;
  }
  // TrashFailed, and any kind not listed above, falls back to the system error words, prefixed by
  // p.where when it is set. For example, where "/t/info" with ENOSPC gives "/t/info: " followed by
  // the words for ENOSPC, while an empty where gives the words alone.
  const std::string why = system_error_words(p.system_error);
  return p.where.empty() ? why : shown(p.where) + ": " + why;
}

}  // namespace

std::string problem_words(const desktop::Problem& p) {
  switch (p.kind) {
    case ProblemKind::NoOpener:
      return tr_fmt("Не найдена программа xdg-open или gio, чтобы открыть {path}", {{"path", shown(p.item)}});
    case ProblemKind::OpenerFailed:
      return tr_fmt("Не удалось открыть {path}: {err}",
                    {{"path", shown(p.item)}, {"err", system_error_words(p.system_error)}});
    case ProblemKind::OpenerExited:
      return tr_fmt("Не удалось открыть {path}: программа {program} завершилась с кодом {status}",
                    {{"path", shown(p.item)}, {"program", p.program}, {"status", std::to_string(p.status)}});
    // Here the status field carries the signal number, while for OpenerExited it carries the exit
    // code.
    case ProblemKind::OpenerKilled:
      return tr_fmt("Не удалось открыть {path}: программа {program} остановлена сигналом {signal}",
                    {{"path", shown(p.item)}, {"program", p.program}, {"signal", std::to_string(p.status)}});
    case ProblemKind::NoDialogTool: return tr("Диалог выбора файлов недоступен: программа zenity не установлена.");
    case ProblemKind::DialogToolFailed:
      // A nonzero system_error is worded from its errno; zero gives the fixed sentence about
      // zenity ending with an error.
      if (p.system_error != 0) {
        return tr_fmt("Диалог выбора файлов недоступен: {err}", {{"err", system_error_words(p.system_error)}});
      }
      return tr("Диалог выбора файлов недоступен: zenity завершилась с ошибкой.");
    case ProblemKind::ViewFolderFailed:
      return tr_fmt("Не удалось создать папку просмотра {path}: {err}",
                    {{"path", shown(p.where)}, {"err", system_error_words(p.system_error)}});
    case ProblemKind::ViewRecordTaken:
      return tr_fmt("Там, где папка просмотра хранит свою запись ({path}), находится файл другой программы: "
                    "переместите его оттуда, чтобы снова просматривать файлы",
                    {{"path", shown(p.where)}});
    case ProblemKind::TrashNoHome:
    case ProblemKind::TrashOtherDisk:
    case ProblemKind::TrashNoFreeName:
    case ProblemKind::TrashBadPath:
    case ProblemKind::TrashNotOurs:
    // All trash kinds leave the switch here and reach the shared sentence below, with the item
    // path and trash_reason's text.
    case ProblemKind::TrashFailed: break;
  }
  return tr_fmt("Не удалось переместить в корзину {path}: {why}", {{"path", shown(p.item)}, {"why", trash_reason(p)}});
}

}  // namespace veltrix::app
