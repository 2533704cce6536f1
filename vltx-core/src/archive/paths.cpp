#include "archive/paths.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "platform/fs.hpp"

namespace vltx {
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
    Utf8Char c = decode_utf8(text, i);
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
  while (!stem.empty() && is_unicode_white_space(stem.back())) stem.pop_back();
  for (char32_t& c : stem) c = ascii_upper(c);
  if (is_reserved_stem(stem)) return "зарезервированное имя Windows";
  return nullptr;
}

bool is_normal_component(const fs::path& c) {
  const std::string& s = c.native();
  return !s.empty() && s != "." && s != ".." && s != "/";
}

}  // namespace

std::string to_text_lossy(std::string_view s) { return to_utf8_lossy(s); }

std::string entry_path_text(std::string_view raw_path) { return to_text_lossy(entry_path_bytes(raw_path)); }

std::string_view entry_path_bytes(std::string_view raw_path) {
  while (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  return raw_path;
}

Result<std::vector<InputFile>> collect_input_files(const std::vector<fs::path>& paths) {
  std::vector<InputFile> out;
  out.reserve(paths.size());
  for (const fs::path& p : paths) {
    auto canonical = platform::canonical_path(p);
    if (!canonical.ok()) return std::move(canonical).error().context("нет доступа к " + p.string());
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

bool matches_selection(std::string_view path, const std::vector<std::string>& selection) {
  if (selection.empty()) return true;
  for (const std::string& selected : selection) {
    std::string_view s = selected;
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (path == s) return true;
    if (path.size() > s.size() && path.substr(0, s.size()) == s && path[s.size()] == '/') return true;
  }
  return false;
}

Status check_entry_path(std::string_view path, NameRules rules) {
  auto refuse = [&](const char* reason) {
    return Failure("небезопасный путь в архиве: " + to_text_lossy(path) + " (" + reason + ")");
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
  if (path.size() > kMaxEntryPathBytes) return Failure("небезопасный путь в архиве: " + too_long_path_text(path));
  return {};
}

std::string too_long_path_text(std::string_view path) {
  // Its start is enough to recognise it.
  std::size_t end = 0;
  while (end < 256 && end < path.size()) end += decode_utf8(path, end).length;
  return to_text_lossy(path.substr(0, end)) + "… (путь длиннее " + std::to_string(kMaxEntryPathBytes) + " байт)";
}

}  // namespace vltx
