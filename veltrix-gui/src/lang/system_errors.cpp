// The system's error texts in the user's language. strerror answers in the C
// locale (the program never sets another), so the common errors are looked
// up in the language tables; the rare ones stay as the system words them.
#include <cerrno>

#include "base/result.hpp"
#include "lang/language.hpp"

namespace veltrix::lang {

std::string system_error_words(int err) {
  switch (err) {
    case ENOSPC: return tr("Нет места на устройстве");
    case EACCES: return tr("Отказано в доступе");
    case ENOENT: return tr("Нет такого файла или папки");
    case EROFS: return tr("Файловая система только для чтения");
    case EEXIST: return tr("Файл уже существует");
    case ENOTDIR: return tr("Не является папкой");
    case EIO: return tr("Ошибка ввода-вывода");
    case EFBIG: return tr("Файл слишком большой");
    default: return vltx::base::Failure::from_errno(err).cause();
  }
}

std::string system_words_in(std::string text, int err) {
  if (err == 0) return text;
  const std::string system_words = vltx::base::Failure::from_errno(err).cause();
  if (!text.ends_with(system_words)) return text;
  text.resize(text.size() - system_words.size());
  return text + system_error_words(err);
}

std::string failure_words(const vltx::base::Failure& failure) {
  // The core's words for a folder, FIFO or device where a file was to be
  // read (platform::File::open_read), which has no system error of its own.
  static constexpr std::string_view kNotRegular = "не обычный файл";  // untranslated: the core's words, looked for
  std::string text = failure.full();
  if (failure.system_error() == 0 && failure.cause() == kNotRegular && text.ends_with(kNotRegular)) {
    text.resize(text.size() - kNotRegular.size());
    return text + tr("не обычный файл");
  }
  return system_words_in(std::move(text), failure.system_error());
}

}  // namespace veltrix::lang
