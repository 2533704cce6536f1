// Type descriptions and human-readable sizes, up to the translation: these
// return the Russian source text to look up and the values to fill in, and
// the caller passes them through its translation lookup.
//
//   type  = key.placeholder ? tr_fmt(key, {{"ext", ext}}) : tr(key)
//   size  = counted ? tr_count("{n} байт", count) : number + " " + tr(unit_key)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrix::files {

struct FileTypeText {
  std::string_view key;  // "Папка с файлами", "Файл", "Архив {ext}", "Файл «{ext}»", ...
  std::string ext;       // upper-cased extension for {ext}; empty when the key has none
  bool has_ext() const { return key.find("{ext}") != std::string_view::npos; }
};

// The type column's text for a name. A folder is "Папка с файлами" whatever
// its name. Otherwise the extension follows the last "." (a leading dot
// counts: ".gitignore" has the extension "gitignore"), lower-cased in full
// Unicode, and is looked up by text; an unknown one of at most 5 bytes (the
// empty one included) gives "Файл «{ext}»", a longer one or none "Файл".
FileTypeText file_type_text(std::string_view name, bool is_dir);

struct SizeText {
  bool counted = false;          // below 1024: the counted phrase "{n} байт" of `count`
  std::uint64_t count = 0;
  std::string number;            // otherwise: the value with one decimal, "." as separator
  std::string_view unit_key;     // "КБ", "МБ", "ГБ" or "ТБ"
};

// Bytes in the largest unit up to "ТБ" that keeps the value below 1024 (at
// most four divisions by 1024; the unit is chosen before rounding, so
// 1,048,575 bytes is "1024.0 КБ"), rounded to the nearest tenth with exact
// ties to the even digit.
SizeText size_text(std::uint64_t bytes);

}  // namespace veltrix::files
