// The Linux desktop's side of the registry: shortcuts as desktop entries, the
// `.vltx` registration as a shared-mime-info package with a desktop entry,
// and the user `Path` as links in ~/.local/bin.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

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
  return normal_full_path(*h);
}

std::optional<fs::path> xdg_dir(const char* var, const char* fallback) {
  if (auto v = env_var(var); v && is_full_path(*v)) return normal_full_path(*v);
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
        if (value.starts_with("$HOME/")) {
          // "$HOME//x" is $HOME/x, as a shell reads it.
          std::string_view inside = value.substr(6);
          while (inside.starts_with('/')) inside.remove_prefix(1);
          result = *h / std::string(inside);
        } else if (value == "$HOME")
          result = *h;
        else if (value.starts_with('/'))
          result = std::string(value);
      }
    }
  }
  return normal_full_path(result);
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

// How long a helper of the desktop may take: one that hangs (on a FIFO
// among the entries, say) is ended, and the run says so.
constexpr auto kHelperTime = std::chrono::seconds(20);

// What became of a helper of the desktop.
constexpr int kNotInstalled = -2;
constexpr int kDidNotEnd = -1;

// Runs a helper of the desktop and waits for it: its exit status,
// kDidNotEnd when it did not end in time (it is ended then), kNotInstalled
// when it is not on PATH; nothing when it could not start.
std::optional<int> run_helper(std::string_view program, const fs::path& arg) {
  auto exe = find_on_path(program);
  if (!exe) return kNotInstalled;
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return std::nullopt;
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // A process group of its own: what it starts is ended with it.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return std::nullopt;
  }
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::string a0 = exe->string(), a1 = arg.string();
  char* argv[] = {a0.data(), a1.data(), nullptr};
  pid_t pid = 0;
  std::optional<int> result;
  if (posix_spawn(&pid, a0.c_str(), &fa, &attr, argv, environ) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + kHelperTime;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (done < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() > deadline) {
        // Our own child and the processes it started, by the group it leads.
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result = kDidNotEnd;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return result;
}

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
// says what the script is to whoever opens it.
constexpr std::string_view kScriptMark = "# Veltrix context-menu command\n";

// A menu text as a file name: "/" and NUL cannot be in one, and "." or
// ".." would name a folder.
std::string script_name(std::string_view text) {
  std::string out;
  for (char c : text) out += (c == '/' || c == '\0') ? '-' : c;
  if (out.empty() || out == "." || out == "..") out = "-" + out;
  return out;
}

}  // namespace

std::optional<fs::path> known_folder_path(ShortcutPlace place) {
  if (place == ShortcutPlace::StartMenu) {
    auto d = data_home();
    if (!d) return std::nullopt;
    return *d / "applications";
  }
  auto desk = desktop_folder();
  // A folder, or a link to one (a desktop kept in a synced folder).
  std::error_code ec;
  if (!desk || !fs::is_directory(*desk, ec)) return std::nullopt;
  return desk;
}

std::optional<fs::path> local_data_home() { return data_home(); }

std::vector<fs::path> local_data_homes() {
  std::vector<fs::path> homes;
  if (auto data = data_home()) homes.push_back(*data);
  if (auto h = home(); h && (homes.empty() || !paths_equal(homes.front(), *h / ".local/share")))
    homes.push_back(*h / ".local/share");
  return homes;
}

std::vector<fs::path> desktop_shortcut_folders() {
  std::vector<fs::path> folders;
  if (auto desk = desktop_folder()) folders.push_back(*desk);
  if (auto h = home(); h && (folders.empty() || !paths_equal(folders.front(), *h / "Desktop")))
    folders.push_back(*h / "Desktop");
  return folders;
}

std::vector<fs::path> desktop_folders() {
  std::vector<fs::path> folders;
  auto add = [&](fs::path f) {
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(std::move(f));
  };
  const auto data = data_home();
  for (const auto& home_data : local_data_homes()) {
    for (const char* sub : {"applications", "mime", "mime/packages", "nautilus/scripts", "nemo/actions", "kio/servicemenus"})
      add(home_data / sub);
    if (data)
      for (const auto& file : icon_files()) add(home_data / file.parent_path().lexically_relative(*data));
  }
  if (auto bin = user_bin_folder(); !bin.empty()) add(bin);
  // A desktop folder that is there, or a link to one.
  for (auto& desk : desktop_shortcut_folders()) {
    std::error_code ec;
    if (fs::is_directory(desk, ec)) add(std::move(desk));
  }
  return folders;
}

std::string shortcut_file_name() { return "Veltrix.desktop"; }

std::string shell_link_text(const fs::path& target, const fs::path& working_folder, std::string_view description) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Veltrix\nComment=" + entry_string(description) +
         "\nExec=" + entry_string(exec_program(target.string())) + "\nPath=" + entry_string(working_folder.string()) +
         "\nIcon=veltrix\nTerminal=false\nCategories=Utility;Archiving;\n";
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

Registration registration_in_hive() {
  Registration reg;
  bool associated = false;
  if (auto ext = open_user_key(kExtensionKey)) {
    if (auto def = query_string_value(*ext, ""); def && names_equal(def->text, kProgId)) associated = true;
    close_key(*ext);
  }
  if (!associated) {
    if (auto list = open_user_key(std::string(kExtensionKey) + "\\OpenWithProgids")) {
      auto raw = query_raw_value(*list, kProgId);
      associated = raw && raw.value().has_value();
      close_key(*list);
    }
  }
  if (associated) {
    if (auto cmd = open_user_key(std::string(kProgIdKey) + "\\shell\\open\\command")) {
      if (auto text = query_string_value(*cmd, ""); text && !text->text.empty()) {
        auto words = split_command(text->text);
        if (!words.empty()) reg.open = std::move(words);
      }
      close_key(*cmd);
    }
  }
  if (auto progid = open_user_key(kProgIdKey)) {
    if (auto name = query_string_value(*progid, "FriendlyTypeName"))
      reg.type_name = name->text;
    else if (auto def = query_string_value(*progid, ""))
      reg.type_name = def->text;
    close_key(*progid);
  }
  reg.add = registered_verb("Software\\Classes\\*\\shell\\Veltrix.Add");
  reg.extract = registered_verb(std::string(kProgIdKey) + "\\shell\\extract");
  return reg;
}

std::vector<DesktopItem> association_items(const Registration& reg) {
  std::vector<DesktopItem> items;
  auto data = data_home();
  if (!data) return items;
  if (reg.open) {
    const std::string type_name = reg.type_name.empty() ? std::string("Veltrix archive") : reg.type_name;
    std::string exec;
    for (const auto& word : *reg.open) {
      if (!exec.empty()) exec += ' ';
      exec += word == "%1" ? std::string("%f") : exec.empty() ? exec_program(word) : exec_argument(word);
    }
    items.push_back({DesktopRole::Association, mime_package_path(),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                     "  <mime-type type=\"" + std::string(kMimeType) + "\">\n"
                     "    <comment>" + xml_text(type_name) + "</comment>\n"
                     "    <glob pattern=\"*.vltx\"/>\n"
                     "  </mime-type>\n"
                     "</mime-info>\n",
                     std::nullopt, 0644});
    items.push_back({DesktopRole::Association, association_entry_path(),
                     "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Veltrix\nComment=" + entry_string(type_name) +
                         "\nExec=" + entry_string(exec) + "\nIcon=veltrix\nMimeType=" + std::string(kMimeType) +
                         ";\nNoDisplay=true\nTerminal=false\n",
                     std::nullopt, 0644});
  }

  // GNOME Files: scripts named by their menu text, given the selected files.
  const fs::path scripts = *data / "nautilus" / "scripts";
  const std::string head = "#!/bin/sh\n" + std::string(kScriptMark);
  if (reg.add)
    items.push_back({DesktopRole::FileManagerCommand, scripts / script_name(reg.add->text),
                     head + "exec " + shell_words(reg.add->words) + " \"$@\"\n", std::nullopt, 0755});
  if (reg.extract)
    items.push_back({DesktopRole::FileManagerCommand, scripts / script_name(reg.extract->text),
                     head + "for f in \"$@\"; do " + shell_words(reg.extract->words) + " \"$f\" & done\nwait\n",
                     std::nullopt, 0755});

  // Nemo: actions with GLib's shell quoting of the command. Nemo replaces
  // its "%" tokens in Name and Exec before it splits Exec, and stops at the
  // first "%" that is no token, so every "%" of ours is written "%%".
  const fs::path nemo = *data / "nemo" / "actions";
  auto nemo_action = [](const Verb& verb, std::string_view selection, std::string_view extensions) {
    return "[Nemo Action]\nName=" + entry_string(nemo_literal(verb.text)) + "\nIcon-Name=veltrix\nExec=" +
           entry_string(nemo_literal(shell_words(verb.words))) + " %F\nSelection=" + std::string(selection) +
           "\nExtensions=" + std::string(extensions) + "\n";
  };
  if (reg.add)
    items.push_back({DesktopRole::FileManagerCommand, nemo / "veltrix-add.nemo_action",
                     nemo_action(*reg.add, "notnone", "any;"), std::nullopt, 0644});
  if (reg.extract)
    items.push_back({DesktopRole::FileManagerCommand, nemo / "veltrix-extract.nemo_action",
                     nemo_action(*reg.extract, "s", "vltx;"), std::nullopt, 0644});

  // KDE: service menus, desktop entries with the desktop entry quoting;
  // executable, as KDE asks of a service menu it trusts.
  const fs::path kio = *data / "kio" / "servicemenus";
  auto service_menu = [](const Verb& verb, const std::string& mime, std::string_view files) {
    return "[Desktop Entry]\nType=Service\nMimeType=" + mime +
           "\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\nActions=veltrix;\n\n[Desktop Action veltrix]\nName=" +
           entry_string(verb.text) + "\nIcon=veltrix\nExec=" + entry_string(exec_words(verb.words)) + " " +
           std::string(files) + "\n";
  };
  if (reg.add)
    items.push_back({DesktopRole::FileManagerCommand, kio / "veltrix-add.desktop",
                     service_menu(*reg.add, "all/allfiles;inode/directory;", "%F"), std::nullopt, 0755});
  if (reg.extract)
    items.push_back({DesktopRole::FileManagerCommand, kio / "veltrix-extract.desktop",
                     service_menu(*reg.extract, std::string(kMimeType) + ";", "%f"), std::nullopt, 0755});
  return items;
}

Failures notify_assoc_changed(const fs::path& folder) {
  Failures failures;
  const bool mime = folder.filename() == "mime";
  const std::string_view tool = mime ? "update-mime-database" : "update-desktop-database";
  if (path_kind(mime ? folder / "packages" : folder) != Kind::Folder) return failures;
  auto status = run_helper(tool, folder);
  if (!status) {
    failures.add(std::string(tool) + " " + shown_path(folder) + ": could not be started");
    return failures;
  }
  if (*status == 0 || *status == kNotInstalled) return failures;
  failures.add(std::string(tool) + " " + shown_path(folder) +
               (*status == kDidNotEnd ? ": did not finish within " + std::to_string(kHelperTime.count()) + " seconds"
                                      : ": exit status " + std::to_string(*status)));
  return failures;
}

std::vector<MissingTool> missing_database_tools() {
  std::vector<MissingTool> missing;
  for (const auto& [tool, package] : {std::pair{"update-mime-database", "shared-mime-info"},
                                      std::pair{"update-desktop-database", "desktop-file-utils"}})
    if (!find_on_path(tool)) missing.push_back({tool, package});
  return missing;
}

}  // namespace setup::win
