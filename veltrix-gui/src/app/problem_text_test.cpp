/*
 * Checks that problem_words and the system error wording come out in the chosen language. The
 * fixture's TearDown sets Russian back after every test, so a language set inside one test does
 * not leak into the next. The first test runs one table of problems under English and Russian,
 * looking for a fragment and the item path in each message. It then runs the table under fourteen
 * more languages, looking for stray Cyrillic bytes. The second test checks which errno texts get
 * translated and that a failure's context survives translation.
 */
#include "app/problem_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/result.hpp"
#include "lang/language.hpp"

namespace veltrix::app {

using lang::failure_words;
using lang::set_language;
using lang::system_error_words;
using lang::tr;

namespace {

using desktop::Problem;
using desktop::ProblemKind;

class ProblemWords : public ::testing::Test {
 protected:
  void TearDown() override { (void)set_language("ru"); }
};

// Every problem of the desktop room reaches the user in the current
// language, with its paths; none stays in Russian under another language.
TEST_F(ProblemWords, EveryKindInTheUsersLanguage) {
  // Each case holds a Problem built in field order kind, item, where, system_error, then program
  // and status, plus a fragment that the English and the Russian message must each contain.
  struct Case {
    Problem problem;
    const char* en;
    const char* ru;
  };
  // The two TrashFailed rows cover both branches of the fallback reason. With a where path, that
  // path leads the system words; without one, only the item path appears before the reason.
  const Case cases[] = {
      {{ProblemKind::NoOpener, "/d/a.pdf", {}, 0}, "xdg-open or gio", "xdg-open или gio"},
      {{ProblemKind::OpenerFailed, "/d/a.pdf", {}, EACCES}, "/d/a.pdf: Permission denied", "/d/a.pdf: Отказано в доступе"},
      {{ProblemKind::OpenerExited, "/d/a.pdf", {}, 0, "gio open", 2}, "/d/a.pdf: gio open exited with status 2",
       "/d/a.pdf: программа gio open завершилась с кодом 2"},
      {{ProblemKind::OpenerKilled, "/d/a.pdf", {}, 0, "xdg-open", 15}, "/d/a.pdf: xdg-open was stopped by signal 15",
       "/d/a.pdf: программа xdg-open остановлена сигналом 15"},
      {{ProblemKind::NoDialogTool, {}, {}, 0}, "zenity program is not installed", "zenity не установлена"},
      {{ProblemKind::DialogToolFailed, {}, {}, 0}, "zenity ended with an error", "zenity завершилась с ошибкой"},
      {{ProblemKind::DialogToolFailed, {}, {}, EIO}, "Input/output error", "Ошибка ввода-вывода"},
      {{ProblemKind::TrashNoHome, "/d/a", {}, 0}, "no HOME folder", "не задана папка HOME"},
      {{ProblemKind::TrashOtherDisk, "/d/a", {}, EXDEV}, "on another disk", "на другом диске"},
      {{ProblemKind::TrashNoFreeName, "/d/a", {}, 0}, "no free name", "нет свободного имени"},
      {{ProblemKind::TrashBadPath, "/", {}, 0}, "cannot be moved", "нельзя переместить"},
      {{ProblemKind::TrashNotOurs, "/d/a", "/m/.Trash-1", 0}, "/m/.Trash-1 belongs to another user",
       "/m/.Trash-1 принадлежит другому пользователю"},
      {{ProblemKind::TrashFailed, "/d/a", "/t/info", ENOSPC}, "/t/info: No space left on device",
       "/t/info: Нет места на устройстве"},
      {{ProblemKind::TrashFailed, "/d/a", {}, ENOENT}, "/d/a to the trash: No such file or folder",
       "корзину /d/a: Нет такого файла или папки"},
      {{ProblemKind::ViewFolderFailed, {}, "/run/v-XXXXXX", EROFS}, "/run/v-XXXXXX: Read-only file system",
       "/run/v-XXXXXX: Файловая система только для чтения"},
      {{ProblemKind::ViewRecordTaken, {}, "/run/v-XXXXXX/.v-XXXXXX.record", EEXIST},
       "another program stands where the viewing folder keeps its record (/run/v-XXXXXX/.v-XXXXXX.record): move it away",
       "папка просмотра хранит свою запись (/run/v-XXXXXX/.v-XXXXXX.record), находится файл другой программы: переместите"},
  };
  for (const char* code : {"en", "ru"}) {
    ASSERT_TRUE(set_language(code));
    for (const Case& c : cases) {
      const std::string text = problem_words(c.problem);
      const char* want = std::string_view(code) == "en" ? c.en : c.ru;
      EXPECT_NE(text.find(want), std::string::npos) << code << ": " << text;
      // Except for TrashBadPath, whose item is "/", each non-empty item must appear verbatim, so
      // shown must leave these plain ASCII paths unchanged.
      if (!c.problem.item.empty() && c.problem.kind != ProblemKind::TrashBadPath) {
        EXPECT_NE(text.find(c.problem.item.string()), std::string::npos) << code << ": " << text;
      }
    }
  }
  // No Cyrillic letter in any language but Russian.
  for (const char* code : {"de", "es", "fi", "fil", "fr", "hi", "id", "ja", "ko", "pl", "pt", "tr", "vi", "zh"}) {
    ASSERT_TRUE(set_language(code));
    for (const Case& c : cases) {
      const std::string text = problem_words(c.problem);
      // Either byte would mean Russian text was left untranslated in another language's message.
      EXPECT_EQ(text.find("\xD0"), std::string::npos) << code << ": " << text;
      EXPECT_EQ(text.find("\xD1"), std::string::npos) << code << ": " << text;
    }
  }
}

TEST_F(ProblemWords, CommonSystemErrorsAreTranslatedOthersKept) {
  ASSERT_TRUE(set_language("de"));
  // Comparing with tr of the Russian key keeps the test independent of the German wording, and the
  // next line checks that the result is not the system's English text.
  EXPECT_EQ(system_error_words(ENOSPC), tr("Нет места на устройстве"));
  EXPECT_NE(system_error_words(ENOSPC), "No space left on device");
  // EMLINK has no translation and keeps the system's own English words.
  EXPECT_EQ(system_error_words(EMLINK), "Too many links");  // a rare one stays as the system words it
  // A core failure keeps its contexts; only the system's part at the end changes.
  vltx::base::Failure f = vltx::base::Failure::from_errno(EACCES).context("/x/y");
  // The "/x/y" context stays as given; only the errno part is translated.
  EXPECT_EQ(failure_words(f), "/x/y: " + tr("Отказано в доступе"));
  vltx::base::Failure plain("архив обрезан");
  // A failure built from plain text with no errno comes back unchanged.
  EXPECT_EQ(failure_words(plain), "архив обрезан");
}

}  // namespace
}  // namespace veltrix::app
