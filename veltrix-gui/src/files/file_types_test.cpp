/*
 * Checks the type key and extension text that file_type_text gives for a table of names.
 */
#include "files/file_types.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace veltrix::files {
namespace {

TEST(FileTypes, Names) {
  struct Case {
    const char* name;
    bool is_dir;
    const char* key;
    const char* ext;
  } cases[] = {
      {"report.PDF", false, "Файл «{ext}»", "PDF"},
      {"archive.TAR", false, "Архив {ext}", "TAR"},
      {"photo.JPEG", false, "Изображение", ""},
      {"notes.md", false, "Текстовый документ", ""},
      {"name.", false, "Файл «{ext}»", ""},
      {"data.backup", false, "Файл", ""},  // 6 bytes
      {"data.tar.gz", false, "Архив {ext}", "GZ"},
      {"Makefile", false, "Файл", ""},
      {"x.zip", true, "Папка с файлами", ""},
      {"a.b", true, "Папка с файлами", ""},
      {".gitignore", false, "Файл", ""},   // "gitignore" is 9 bytes
      {".bashrc", false, "Файл", ""},      // 6 bytes
      {".vimrc", false, "Файл «{ext}»", "VIMRC"},
      {"box.VLTX", false, "Архив Veltrix", ""},
      {"app.Exe", false, "Приложение", ""},
      {"doc.док", false, "Файл", ""},      // three Cyrillic letters are 6 bytes
      {"doc.дк", false, "Файл «{ext}»", "ДК"},
      {"s.ß", false, "Файл «{ext}»", "SS"},  // full upper-casing
      {"%s##.%d", false, "Файл «{ext}»", "%D"},
  };
  // For "name." the key has "{ext}" but the extension is empty, because an empty extension is
  // unknown yet not over 5 bytes.
  for (const Case& c : cases) {
    FileTypeText t = file_type_text(c.name, c.is_dir);
    EXPECT_EQ(t.key, c.key) << c.name;
    // ext is the upper-cased extension or empty, as chosen by the key.
    EXPECT_EQ(t.ext, c.ext) << c.name;
  }
}

}  // namespace
}  // namespace veltrix::files
