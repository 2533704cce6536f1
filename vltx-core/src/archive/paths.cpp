#include "archive/paths.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "platform/fs.hpp"

using vltx::base::Failure;

namespace vltx::archive {
namespace {

char32_t ascii_upper(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool is_reserved_stem(const std::u32string& stem) {
  static const std::u32string kNames[] = {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"};
  for (const auto& n : kNames) {
    if (stem == n) return true;
  }
  if (stem.size() == 4 && (stem.compare(0, 3, U"COM") == 0 || stem.compare(0, 3, U"LPT") == 0)) {
    char32_t d = stem[3];
    return (d >= '0' && d <= '9') || d == U'\u00B9' || d == U'\u00B2' || d == U'\u00B3';
  }
  return false;
}

// The reason a single part of an archive path is refused, or none.
const char* part_refusal(std::string_view part, NameRules rules) {
  if (rules == NameRules::Posix) {
    // Every other byte is an ordinary character of a Linux name (control
    // characters and the backslash included; only displays escape them).
    if (part.find('\0') != std::string_view::npos) return "недопустимый символ";
    if (part.size() > kMaxEntryNameBytes) return "имя длиннее 255 байт";
    return nullptr;
  }
  // Windows names are UTF-16: the part is judged as text.
  std::u32string chars;
  const std::string text = to_text_lossy(part);
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Char c = base::decode_utf8(text, i);
    chars.push_back(c.value);
    i += c.length;
  }
  for (char32_t c : chars) {
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') {
      return "недопустимый символ";
    }
  }
  if (!chars.empty() && (chars.back() == '.' || chars.back() == ' ')) return "точка или пробел в конце имени";
  std::u32string stem = chars.substr(0, std::min(chars.find(U'.'), chars.size()));
  while (!stem.empty() && base::is_unicode_white_space(stem.back())) stem.pop_back();
  for (char32_t& c : stem) c = ascii_upper(c);
  if (is_reserved_stem(stem)) return "зарезервированное имя Windows";
  return nullptr;
}

bool is_normal_component(const fs::path& c) {
  const std::string& s = c.native();
  return !s.empty() && s != "." && s != ".." && s != "/";
}

}  // namespace

std::string to_text_lossy(std::string_view s) { return base::to_utf8_lossy(s); }

std::string entry_path_text(std::string_view raw_path) { return to_text_lossy(entry_path_bytes(raw_path)); }

std::string_view entry_path_bytes(std::string_view raw_path) {
  while (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  return raw_path;
}

base::Result<std::vector<InputFile>> collect_input_files(const std::vector<fs::path>& paths) {
  std::vector<InputFile> out;
  out.reserve(paths.size());
  for (const fs::path& p : paths) {
    auto canonical = platform::canonical_path(p);
    if (!canonical.ok()) return std::move(canonical).error().context("нет доступа к " + file_path_for_message(p));
    out.push_back(InputFile{p, std::move(canonical).value()});
  }
  return out;
}

std::uint64_t input_total_size(const std::vector<InputFile>& inputs) {
  std::uint64_t total = 0;
  for (const InputFile& input : inputs) {
    std::vector<fs::path> stack{input.walk_path};
    while (!stack.empty()) {
      fs::path p = std::move(stack.back());
      stack.pop_back();
      auto info = platform::lstat_info(p);
      if (!info.ok()) continue;
      if (info->kind == platform::FileKind::File) {
        total += info->size;
      } else if (info->kind == platform::FileKind::Dir) {
        auto names = platform::list_dir_names(p);
        if (!names.ok()) continue;
        for (const std::string& n : *names) stack.push_back(p / n);
      }
    }
  }
  return total;
}

std::string entry_archive_name(const fs::path& entry, const fs::path& base) {
  auto e = entry.begin();
  bool prefix = true;
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (e == entry.end() || *e != *b) {
      prefix = false;
      break;
    }
    ++e;
  }
  if (!prefix) e = entry.begin();
  std::string name;
  for (; e != entry.end(); ++e) {
    if (!is_normal_component(*e)) continue;
    if (!name.empty()) name += '/';
    name += e->native();
  }
  return name;
}

std::vector<std::string> input_archive_names(const std::vector<InputFile>& inputs, std::string_view folder) {
  std::vector<std::string> names;
  for (const InputFile& input : inputs) {
    fs::path last = input.walk_path.filename();
    if (!is_normal_component(last)) continue;
    const std::string& name = last.native();
    names.push_back(folder.empty() ? name : std::string(folder) + "/" + name);
  }
  return names;
}

std::string normalize_archive_folder(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t slash = text.find('/');
    std::string_view part = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::optional<fs::path> resolve_path(const fs::path& path) {
  if (auto c = platform::canonical_path(path); c.ok()) return std::move(c).value();
  fs::path name = path.filename();
  if (!is_normal_component(name)) return std::nullopt;
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  auto c = platform::canonical_path(parent);
  if (!c.ok()) return std::nullopt;
  return *c / name;
}

std::optional<std::size_t> find_excluded_input(const std::vector<InputFile>& inputs,
                                               const std::vector<fs::path>& exclusions) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (std::find(exclusions.begin(), exclusions.end(), inputs[i].walk_path) != exclusions.end()) return i;
  }
  return std::nullopt;
}

namespace {

// True when `path` equals `selected` (trailing "/" removed) or lies under it.
bool matches_selected(std::string_view path, std::string_view selected) {
  while (!selected.empty() && selected.back() == '/') selected.remove_suffix(1);
  if (path == selected) return true;
  return path.size() > selected.size() && path.substr(0, selected.size()) == selected && path[selected.size()] == '/';
}

}  // namespace

Selection::Selection(const std::vector<std::string>& texts) : texts_(texts), matched_(texts.size(), false) {}

base::Status Selection::check(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (text.find_first_not_of('/') == std::string::npos) return Failure("пустой путь внутри архива");
  }
  return {};
}

bool Selection::takes(std::string_view path) {
  if (texts_.empty()) return true;
  bool taken = false;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (matches_selected(path, texts_[i])) taken = matched_[i] = true;
  }
  return taken;
}

std::vector<std::string> Selection::unmatched() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (!matched_[i]) out.push_back(texts_[i]);
  }
  return out;
}

Failure not_in_archive_failure(const std::vector<std::string>& paths) {
  std::string names;
  for (const std::string& p : paths) names += (names.empty() ? "" : ", ") + path_for_message(p);
  return Failure("в архиве нет: " + names);
}

base::Status check_entry_path(std::string_view path, NameRules rules) {
  auto refuse = [&](const char* reason) {
    return Failure("небезопасный путь в архиве: " + path_for_message(path) + " (" + reason + ")");
  };
  // Backslashes separate parts on Windows only: there a ".." behind one
  // would leave the destination. On Linux the backslash is a character.
  std::string p(path);
  if (rules == NameRules::Windows) std::replace(p.begin(), p.end(), '\\', '/');
  if (!p.empty() && p.front() == '/') return refuse("абсолютный путь");
  std::string_view rest = p;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") {
      if (part == "..") return refuse("выход за пределы папки");
      if (const char* reason = part_refusal(part, rules)) return refuse(reason);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (path.size() > kMaxEntryPathBytes) return Failure("небезопасный путь в архиве: " + path_for_message(path));
  return {};
}

std::string file_path_for_message(const fs::path& path) { return base::visible_text(path.native()); }

std::string path_for_message(std::string_view path) {
  if (path.size() <= kMaxEntryPathBytes) return base::visible_text(path);
  // Its start is enough to recognise it.
  std::size_t end = 0;
  while (end < 256 && end < path.size()) end += base::decode_utf8(path, end).length;
  return base::visible_text(path.substr(0, end)) + "… (путь длиннее " + std::to_string(kMaxEntryPathBytes) + " байт)";
}

}  // namespace vltx::archive
