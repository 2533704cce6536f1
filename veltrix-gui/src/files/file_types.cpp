/*
 * Picks a file's type description key from its name, with the upper-cased extension to fill a
 * "{ext}" placeholder in that key.
 */
#include "files/file_types.hpp"

#include "files/text.hpp"

namespace veltrix::files {
namespace {

struct Known {
  std::string_view ext;
  std::string_view key;
};

// Extensions are matched after lower-casing, so this table is lower case only.
constexpr Known kKnown[] = {
    {"md", "Текстовый документ"},  {"txt", "Текстовый документ"}, {"log", "Текстовый документ"},
    {"jpg", "Изображение"},        {"jpeg", "Изображение"},       {"png", "Изображение"},
    {"gif", "Изображение"},        {"bmp", "Изображение"},        {"webp", "Изображение"},
    {"exe", "Приложение"},         {"msi", "Приложение"},         {"vltx", "Архив Veltrix"},
    {"7z", "Архив {ext}"},         {"gz", "Архив {ext}"},         {"zip", "Архив {ext}"},
    {"rar", "Архив {ext}"},        {"tar", "Архив {ext}"},        {"zst", "Архив {ext}"},
};

}  // namespace

FileTypeText file_type_text(std::string_view name, bool is_dir) {
  if (is_dir) return {"Папка с файлами", ""};
  // The last dot decides: "data.tar.gz" gives "gz", ".vimrc" gives "vimrc", and "name." gives an
  // empty extension.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {"Файл", ""};
  std::string ext = lower_text(name.substr(dot + 1));
  std::string_view key;
  for (const Known& k : kKnown)
    if (k.ext == ext) key = k.key;
  if (key.empty()) {
    // Unknown extensions longer than 5 bytes get the plain key. The limit counts bytes, so
    // "backup" (6) and the 6-byte Cyrillic "док" both fail it.
    if (ext.size() > 5) return {"Файл", ""};
    key = "Файл «{ext}»";
  }
  FileTypeText out{key, ""};
  // ext stays empty unless has_ext() holds for the chosen key. That is why "photo.JPEG" gets no
  // extension text but "report.PDF" gets "PDF".
  if (out.has_ext()) out.ext = upper_text(ext);
  return out;
}

}  // namespace veltrix::files
