// Type descriptions, up to the translation: the Russian source text to look
// up and the value to fill in, which the caller passes through its
// translation lookup.
//
//   type  = key.has_ext() ? tr_fmt(key, {{"ext", ext}}) : tr(key)
#pragma once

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

}  // namespace veltrix::files
