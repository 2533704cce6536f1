// The Linux desktop's side of the registry: shortcuts as desktop entries, the
// `.vltx` registration as a shared-mime-info package with a desktop entry,
// and the user `Path` as links in ~/.local/bin.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "platform/file.hpp"
#include "win/win.hpp"

extern char** environ;

namespace setup::win {
namespace {

constexpr std::string_view kProgId = "Veltrix.Archive";
constexpr std::string_view kExtensionKey = "Software\\Classes\\.vltx";
constexpr std::string_view kProgIdKey = "Software\\Classes\\Veltrix.Archive";

std::optional<fs::path> home() {
  auto h = env_var("HOME");
  if (!h || h->empty()) return std::nullopt;
  return fs::path(*h);
}

std::optional<fs::path> xdg_dir(const char* var, const char* fallback) {
  if (auto v = env_var(var); v && is_full_path(*v)) return fs::path(*v);
  if (auto h = home()) return *h / fallback;
  return std::nullopt;
}

std::optional<fs::path> data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

// XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/..." or an absolute path),
// else ~/Desktop.
std::optional<fs::path> desktop_folder() {
  auto h = home();
  if (!h) return std::nullopt;
  fs::path result = *h / "Desktop";
  if (auto config = xdg_dir("XDG_CONFIG_HOME", ".config")) {
    if (auto text = read_file(*config / "user-dirs.dirs", 1 << 20)) {
      std::string_view rest = text.value();
      while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
        if (!line.starts_with(key) || !line.ends_with('"')) continue;
        std::string_view value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/"))
          result = *h / std::string(value.substr(6));
        else if (value == "$HOME")
          result = *h;
        else if (value.starts_with('/'))
          result = std::string(value);
      }
    }
  }
  return result;
}

// A value of the desktop entry format's string type.
std::string entry_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of an Exec line, quoted as the desktop entry format asks;
// entry_string() then escapes the whole line once more.
std::string exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// The program word of an Exec line. GLib looks for the program under its
// quoted name before it expands "%%", so a program path with a "%" would
// never be found: such a path goes to `env`, which GLib finds on PATH, and
// reaches it expanded.
std::string exec_program(std::string_view program) {
  const std::string word = exec_argument(program);
  return program.find('%') == std::string_view::npos ? word : "env " + word;
}

std::string xml_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes a file whole, making its folder first.
Result<void, int> replace_file(const fs::path& path, std::string_view text, unsigned mode) {
  auto dir = create_folders(path.parent_path());
  if (!dir) return dir;
  return write_file(path, text, mode);
}

void write_or_tell(const fs::path& path, std::string_view text, unsigned mode, Failures& failures) {
  if (auto r = replace_file(path, text, mode); !r) failures.add(path, r.error());
}

void remove_or_tell(const fs::path& path, Failures& failures) {
  if (auto r = remove_file(path); !r && !is_not_found(r.error())) failures.add(path, r.error());
}

// The words of a command line in the registry's form: spaces separate,
// double quotes group, a backslash takes the next character as it is.
std::vector<std::string> split_command(std::string_view cmd) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false, any = false, escaped = false;
  for (char c : cmd) {
    if (escaped) {
      cur += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
      any = true;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) words.push_back(cur);
  return words;
}

std::optional<fs::path> find_on_path(std::string_view program) {
  auto path = env_var("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(std::string(dir)) / std::string(program);
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Runs a helper of the desktop, when it is installed, and waits for it.
void run_if_present(std::string_view program, const fs::path& arg) {
  auto exe = find_on_path(program);
  if (!exe) return;
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return;
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string a0 = exe->string(), a1 = arg.string();
  char* argv[] = {a0.data(), a1.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, a0.c_str(), &fa, nullptr, argv, environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&fa);
}

// The program words of this program's open command when `.vltx` is
// registered to it (as its type or in its Open-with list).
std::optional<std::vector<std::string>> registered_open_command(std::string& type_name) {
  bool ours = false;
  if (auto ext = open_user_key(kExtensionKey)) {
    if (auto def = query_string_value(*ext, ""); def && names_equal(def->text, kProgId)) ours = true;
    close_key(*ext);
  }
  if (!ours) {
    std::string list_key = std::string(kExtensionKey) + "\\OpenWithProgids";
    if (auto list = open_user_key(list_key)) {
      auto raw = query_raw_value(*list, kProgId);
      ours = raw && raw.value().has_value();
      close_key(*list);
    }
  }
  if (!ours) return std::nullopt;
  std::optional<std::vector<std::string>> words;
  if (auto cmd = open_user_key(std::string(kProgIdKey) + "\\shell\\open\\command")) {
    if (auto text = query_string_value(*cmd, ""); text && !text->text.empty()) words = split_command(text->text);
    close_key(*cmd);
  }
  if (auto progid = open_user_key(kProgIdKey)) {
    if (auto name = query_string_value(*progid, "FriendlyTypeName"))
      type_name = name->text;
    else if (auto def = query_string_value(*progid, ""))
      type_name = def->text;
    close_key(*progid);
  }
  if (words && words->empty()) return std::nullopt;
  return words;
}

// The program words and the menu text of a context-menu verb of the hive.
struct Verb {
  std::vector<std::string> words;  // the command before its "%1"
  std::string text;
};

std::optional<Verb> registered_verb(const std::string& key) {
  Verb verb;
  if (auto k = open_user_key(key)) {
    if (auto v = query_string_value(*k, "")) verb.text = v->text;
    close_key(*k);
  }
  if (auto k = open_user_key(key + "\\command")) {
    if (auto v = query_string_value(*k, "")) verb.words = split_command(v->text);
    close_key(*k);
  }
  // Only a command that ends with the file's place and names a program.
  if (verb.words.size() < 2 || verb.words.back() != "%1" || verb.text.empty()) return std::nullopt;
  verb.words.pop_back();
  return verb;
}

// A word for /bin/sh and for GLib's shell parser alike: in single quotes,
// a single quote written as '\''.
std::string shell_word(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string shell_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + shell_word(w);
  return out;
}

// Text that Nemo takes as it is: "%" doubled.
std::string nemo_literal(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

std::string exec_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += out.empty() ? exec_program(w) : " " + exec_argument(w);
  return out;
}

// The first line after "#!/bin/sh" of every GNOME Files script we write:
// the mark by which a later run finds its own scripts, whatever their names.
constexpr std::string_view kScriptMark = "# Veltrix context-menu command\n";

bool is_our_script(const fs::path& file) {
  auto head = read_file_head(file, 64);
  return head && head.value().starts_with("#!/bin/sh\n" + std::string(kScriptMark));
}

// A menu text as a file name: "/" and NUL cannot be in one.
std::string script_name(std::string_view text) {
  std::string out;
  for (char c : text) out += (c == '/' || c == '\0') ? '-' : c;
  return out;
}

// Reflects the hive's context-menu verbs into the file managers that take
// per-user drop-in actions; removes our files where the verbs are gone.
void reflect_context_menu(const fs::path& data, Failures& failures) {
  auto add = registered_verb("Software\\Classes\\*\\shell\\Veltrix.Add");
  auto extract = registered_verb(std::string(kProgIdKey) + "\\shell\\extract");

  // GNOME Files: scripts named by their menu text, given the selected files.
  const fs::path scripts = data / "nautilus" / "scripts";
  if (auto names = list_folder(scripts)) {
    for (const auto& name : names.value())
      if (path_kind(scripts / name) == Kind::File && is_our_script(scripts / name)) remove_or_tell(scripts / name, failures);
  }
  const std::string head = "#!/bin/sh\n" + std::string(kScriptMark);
  if (add)
    write_or_tell(scripts / script_name(add->text), head + "exec " + shell_words(add->words) + " \"$@\"\n", 0755,
                  failures);
  if (extract)
    write_or_tell(scripts / script_name(extract->text),
                  head + "for f in \"$@\"; do " + shell_words(extract->words) + " \"$f\" & done\nwait\n", 0755, failures);

  // Writes `file` when the verb is there, removes it when not.
  auto place = [&](const fs::path& file, const std::optional<Verb>& verb, const auto& text, unsigned mode) {
    if (verb)
      write_or_tell(file, text(*verb), mode, failures);
    else
      remove_or_tell(file, failures);
  };

  // Nemo: actions with GLib's shell quoting of the command. Nemo replaces
  // its "%" tokens in Name and Exec before it splits Exec, and stops at the
  // first "%" that is no token, so every "%" of ours is written "%%".
  const fs::path nemo = data / "nemo" / "actions";
  auto nemo_action = [](std::string_view selection, std::string_view extensions) {
    return [=](const Verb& verb) {
      return "[Nemo Action]\nName=" + entry_string(nemo_literal(verb.text)) + "\nIcon-Name=veltrix\nExec=" +
             entry_string(nemo_literal(shell_words(verb.words))) + " %F\nSelection=" + std::string(selection) +
             "\nExtensions=" + std::string(extensions) + "\n";
    };
  };
  place(nemo / "veltrix-add.nemo_action", add, nemo_action("notnone", "any;"), 0644);
  place(nemo / "veltrix-extract.nemo_action", extract, nemo_action("s", "vltx;"), 0644);

  // KDE: service menus, desktop entries with the desktop entry quoting;
  // executable, as KDE asks of a service menu it trusts.
  const fs::path kio = data / "kio" / "servicemenus";
  auto service_menu = [](std::string mime, std::string_view files) {
    return [=](const Verb& verb) {
      return "[Desktop Entry]\nType=Service\nMimeType=" + mime +
             "\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\nActions=veltrix;\n\n[Desktop Action veltrix]\nName=" +
             entry_string(verb.text) + "\nIcon=veltrix\nExec=" + entry_string(exec_words(verb.words)) + " " +
             std::string(files) + "\n";
    };
  };
  place(kio / "veltrix-add.desktop", add, service_menu("all/allfiles;inode/directory;", "%F"), 0755);
  place(kio / "veltrix-extract.desktop", extract, service_menu(std::string(kMimeType) + ";", "%f"), 0755);
}

// Where a link points, made absolute against the link's folder.
std::optional<fs::path> link_target(const fs::path& link) {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  fs::path target(buf);
  if (target.is_relative()) target = link.parent_path() / target;
  return target.lexically_normal();
}

}  // namespace

std::optional<fs::path> known_folder_path(ShortcutPlace place) {
  if (place == ShortcutPlace::StartMenu) {
    auto d = data_home();
    if (!d) return std::nullopt;
    return *d / "applications";
  }
  auto desk = desktop_folder();
  if (!desk || path_kind(*desk) != Kind::Folder) return std::nullopt;
  return desk;
}

std::optional<fs::path> local_data_home() { return data_home(); }

std::vector<fs::path> integration_folders() {
  std::vector<fs::path> folders;
  if (auto data = data_home())
    for (const char* sub : {"applications", "mime/packages", "nautilus/scripts", "nemo/actions", "kio/servicemenus"})
      folders.push_back(*data / sub);
  for (const auto& file : icon_files())
    if (std::find(folders.begin(), folders.end(), file.parent_path()) == folders.end())
      folders.push_back(file.parent_path());
  folders.push_back(user_bin_folder());
  return folders;
}

namespace {

// What update-mime-database builds from the packages, and
// update-desktop-database beside the entries.
constexpr const char* kMimeDatabaseFiles[] = {"XMLnamespaces", "aliases", "generic-icons", "globs",
                                              "globs2",        "icons",   "magic",         "mime.cache",
                                              "subclasses",    "treemagic", "types",       "version"};
constexpr const char* kDesktopDatabaseFile = "mimeinfo.cache";

bool empty_folder(const fs::path& folder) {
  auto names = list_folder(folder);
  return names && names.value().empty();
}

// Before a folder of ours goes: the caches the desktop's tools built in it
// for nothing but our entries.
void drop_built_caches(const fs::path& folder) {
  auto data = data_home();
  if (!data) return;
  if (folder == *data / "mime") {
    const fs::path packages = folder / "packages";
    if (path_kind(packages) != Kind::Missing && !empty_folder(packages)) return;
    for (const char* name : kMimeDatabaseFiles) (void)remove_file(folder / name);
    if (auto names = list_folder(folder))
      for (const auto& name : names.value())
        if (path_kind(folder / name) == Kind::Folder) remove_folder_if_empty(folder / name);
  } else if (folder == *data / "applications") {
    auto names = list_folder(folder);
    if (names && names.value() == std::vector<std::string>{kDesktopDatabaseFile})
      (void)remove_file(folder / kDesktopDatabaseFile);
  }
}

}  // namespace

void remove_made_folders(std::vector<fs::path> made) {
  // Deepest first, so that a folder emptied by its children goes too.
  std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const auto& folder : made) {
    if (path_kind(folder) != Kind::Folder) continue;
    drop_built_caches(folder);
    remove_folder_if_empty(folder);
  }
}

std::string shortcut_file_name() { return "Veltrix.desktop"; }

namespace {

// How every shortcut of ours begins and ends.
constexpr std::string_view kShortcutHead = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Veltrix\n";
constexpr std::string_view kShortcutTail = "\nIcon=veltrix\nTerminal=false\nCategories=Utility;Archiving;\n";

}  // namespace

bool is_our_shell_link(const fs::path& link) {
  if (path_kind(link) != Kind::File) return false;
  auto text = read_file(link, 1 << 20);
  return text && text.value().starts_with(kShortcutHead) && text.value().ends_with(kShortcutTail);
}

Status create_shell_link(const fs::path& link, const fs::path& target, const fs::path& working_folder,
                         std::string_view description) {
  std::string text(kShortcutHead);
  text += "Comment=" + entry_string(description) + "\n";
  text += "Exec=" + entry_string(exec_program(target.string())) + "\n";
  text += "Path=" + entry_string(working_folder.string());
  text += kShortcutTail;
  // Executable, as file managers ask of a launcher before they trust it.
  auto r = replace_file(link, text, 0755);
  if (!r) return Err{path_text(link) + ": " + system_error_text(r.error())};
  return {};
}

fs::path mime_package_path() {
  auto data = data_home();
  return data ? *data / "mime" / "packages" / "veltrix-archive.xml" : fs::path();
}

fs::path association_entry_path() {
  auto data = data_home();
  return data ? *data / "applications" / "veltrix-archive.desktop" : fs::path();
}

fs::path user_bin_folder() {
  auto h = home();
  return h ? *h / ".local" / "bin" : fs::path();
}

namespace {

// What our MIME package and the association's desktop entry hold, and no
// file of another program of those names does.
const std::string kMimeTypeMark = "<mime-type type=\"" + std::string(kMimeType) + "\">";
const std::string kAssociationMark = "\nMimeType=" + std::string(kMimeType) + ";\n";

// Nothing stands at `path`, or a file of ours: it holds `mark`.
bool ours_or_missing(const fs::path& path, std::string_view mark) {
  const Kind kind = path_kind(path);
  if (kind == Kind::Missing) return true;
  if (kind != Kind::File) return false;
  auto text = read_file(path, 1 << 20);
  return text && text.value().find(mark) != std::string::npos;
}

}  // namespace

Status notify_assoc_changed() {
  auto data = data_home();
  if (!data) return {};
  Failures failures;
  std::string type_name;
  auto command = registered_open_command(type_name);
  const fs::path package = mime_package_path();
  const fs::path entry = association_entry_path();
  if (command) {
    if (type_name.empty()) type_name = "Veltrix archive";
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(kMimeType) + "\">\n"
        "    <comment>" + xml_text(type_name) + "</comment>\n"
        "    <glob pattern=\"*.vltx\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    std::string exec;
    for (const auto& word : *command) {
      if (!exec.empty()) exec += ' ';
      exec += word == "%1" ? std::string("%f") : exec.empty() ? exec_program(word) : exec_argument(word);
    }
    std::string desktop = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Veltrix\n";
    desktop += "Comment=" + entry_string(type_name) + "\n";
    desktop += "Exec=" + entry_string(exec) + "\n";
    desktop += "Icon=veltrix\nMimeType=" + std::string(kMimeType) + ";\nNoDisplay=true\nTerminal=false\n";
    if (ours_or_missing(package, kMimeTypeMark)) write_or_tell(package, xml, 0644, failures);
    if (ours_or_missing(entry, kAssociationMark)) write_or_tell(entry, desktop, 0644, failures);
  } else {
    if (ours_or_missing(package, kMimeTypeMark)) remove_or_tell(package, failures);
    if (ours_or_missing(entry, kAssociationMark)) remove_or_tell(entry, failures);
  }
  reflect_context_menu(*data, failures);
  if (path_kind(*data / "mime" / "packages") == Kind::Folder) run_if_present("update-mime-database", *data / "mime");
  if (path_kind(*data / "applications") == Kind::Folder)
    run_if_present("update-desktop-database", *data / "applications");
  return failures.status();
}

Status point_user_links(const std::optional<fs::path>& target, const std::function<bool(const fs::path&)>& ours,
                        std::vector<fs::path>* kept) {
  const fs::path bin = user_bin_folder();
  if (bin.empty()) return {};
  Failures failures;
  for (std::string_view name : {kGuiProgram, kConsoleProgram, kSetupProgram}) {
    const fs::path link = bin / std::string(name);
    std::optional<fs::path> wanted;
    if (target && path_kind(*target / std::string(name)) == Kind::File) wanted = *target / std::string(name);
    const Kind kind = path_kind(link);
    if (kind != Kind::Missing) {
      // Ours only when it is a link to a program of that name in a folder
      // that holds (or held) an installation of ours; everything else there
      // is the user's, and stays.
      auto old = kind == Kind::Other ? link_target(link) : std::nullopt;
      if (wanted && old && *old == *wanted) continue;
      if (!old || old->filename() != name || !ours(old->parent_path())) {
        if (wanted && kept) kept->push_back(link);
        continue;
      }
    }
    if (!wanted) {
      if (kind == Kind::Other) remove_or_tell(link, failures);
      continue;
    }
    // Made beside it under a temporary name and renamed over it: the name
    // never leads nowhere.
    if (auto made = create_folders(bin); !made) {
      failures.add(bin, made.error());
      continue;
    }
    const fs::path tmp = bin / vltx::platform::make_temp_name("." + std::string(name) + ".", kTemporarySuffix);
    if (::symlink(wanted->c_str(), tmp.c_str()) != 0) {
      failures.add(link, errno);
      continue;
    }
    if (auto r = rename_over(tmp, link); !r) {
      (void)::unlink(tmp.c_str());
      failures.add(link, r.error());
    }
  }
  return failures.status();
}

}  // namespace setup::win
