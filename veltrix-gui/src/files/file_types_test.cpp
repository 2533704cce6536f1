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
  for (const Case& c : cases) {
    FileTypeText t = file_type_text(c.name, c.is_dir);
    EXPECT_EQ(t.key, c.key) << c.name;
    EXPECT_EQ(t.ext, c.ext) << c.name;
  }
}

TEST(FileTypes, Sizes) {
  struct Case {
    std::uint64_t bytes;
    bool counted;
    const char* number;
    const char* unit;
  } cases[] = {
      {0, true, "", ""},
      {1023, true, "", ""},
      {1024, false, "1.0", "КБ"},
      {1280, false, "1.2", "КБ"},  // exact tie to even
      {1331, false, "1.3", "КБ"},
      {1536, false, "1.5", "КБ"},
      {1048575, false, "1024.0", "КБ"},  // the unit is chosen before rounding
      {1048576, false, "1.0", "МБ"},
      {3ull << 30, false, "3.0", "ГБ"},
      {1ull << 40, false, "1.0", "ТБ"},
      {std::numeric_limits<std::uint64_t>::max(), false, "16777216.0", "ТБ"},
  };
  for (const Case& c : cases) {
    SizeText s = size_text(c.bytes);
    EXPECT_EQ(s.counted, c.counted) << c.bytes;
    if (c.counted) {
      EXPECT_EQ(s.count, c.bytes);
    } else {
      EXPECT_EQ(s.number, c.number) << c.bytes;
      EXPECT_EQ(s.unit_key, c.unit) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace veltrix::files
