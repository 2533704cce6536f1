// Start-up of `Veltrix-Setup`: command line, language, the silent road.
#include "install/setup_main.hpp"

#include <cerrno>
#include <cstdio>

#include "install/record.hpp"

namespace setup::install {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

std::string line_of(const std::string& text) { return "Veltrix-Setup: " + text + "\n"; }

// Standard error is unbuffered: each line leaves in one piece, and a line
// for a closed stream is lost without error.
void print_line(const std::string& line) {
  const std::string text = line_of(line);
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void ignore_progress(float, std::string_view) {}


}  // namespace

SetupArgs parse_setup_args(const std::vector<std::string>& args) {
  SetupArgs a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string low = ascii_lower(arg);
    if (low == "/s" || low == "-s" || low == "--silent") {
      a.silent = true;
    } else if (low == "/uninstall" || low == "--uninstall") {
      a.uninstall = true;
    } else if (low == "--no-assoc") {
      a.no_assoc = true;
    } else if (low == "--no-menu") {
      a.no_menu = true;
    } else if (low == "--no-start") {
      a.no_start = true;
    } else if (low == "--desktop") {
      a.desktop = true;
    } else if (low == "--path") {
      a.path = true;
    } else if (low == "--help" || low == "-h" || low == "/?") {
      a.help = true;
    } else if (low == "/dir" || low == "--dir") {
      if (i + 1 < args.size()) {
        a.dir = fs::path(args[++i]);
      } else {
        a.dir.reset();
        a.missing_value = arg;
      }
    } else if (arg.starts_with("/D=")) {
      // As the convention of other installers has it: this one spelling only.
      a.dir = fs::path(arg.substr(3));
    } else if (low.starts_with("--dir=")) {
      a.dir = fs::path(arg.substr(6));
    } else if (!a.unknown) {
      a.unknown = arg;
    }
  }
  return a;
}

const SetupTexts& choose_setup_language() {
  std::string chosen;
  auto env = win::env_var("VELTRIX_SETUP_LANG");
  if (env && win::utf8_text(*env) == *env) {
    chosen = *env;
  } else if (auto langs = win::preferred_ui_languages(); !langs.empty()) {
    chosen = langs.front();
  }
  chosen = ascii_lower(chosen);
  if (chosen.size() >= 2 && chosen.starts_with("ru")) return russian_texts();
  return english_texts();
}

std::optional<fs::path> find_existing_install(const SetupArgs& args) {
  if (args.dir) return args.dir;
  // The record's installation (an install that did not finish included:
  // what it put in place is taken away), else the registry's.
  if (auto recorded = recorded_installation()) return recorded;
  if (auto registered = read_install_location()) return registered;
  auto self = win::running_program_path();
  if (!self || !self.value().has_parent_path()) return std::nullopt;
  const fs::path here = self.value().parent_path();
  // Only a folder that holds this installer's own programs, byte for byte.
  if (!holds_payload_program(here)) return std::nullopt;
  return here;
}

std::string removal_line(const fs::path& folder, const RunReport& report, const SetupTexts& texts) {
  return fill_text(texts[report.registration_only ? kTextRegistrationOnly : kTextRemovedFrom], {win::shown_path(folder)});
}

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (auto v = win::env_var(name); v && !v->empty()) return true;
  return false;
}

int report_silent_error(const InstallError& error, const SetupTexts& texts, bool removing) {
  // One line: the console has no Retry button, and the heading and the
  // message share the line.
  if (error.kind == InstallError::Kind::Running) {
    if (error.program == win::kConsoleProgram)
      print_line(fill_text(texts[kTextConsoleRunningConsole], {error.message}));
    else
      print_line(std::string(texts[kTextRunningConsole]));
    return 2;
  }
  std::string text = install_error_text(error, texts, removing);
  for (char& c : text)
    if (c == '\n') c = ' ';
  print_line(text);
  return 1;
}

int run_silent(const SetupArgs& args, const SetupTexts& texts) {
  win::attach_parent_console();
  // A folder that can take no installation is a mistake on the command
  // line, told as one.
  if (args.dir) {
    if (auto refused = refused_folder_text(*args.dir, texts)) {
      print_line(*refused);
      return 1;
    }
  }
  if (auto refused = home_refusal_text(texts)) {
    print_line(*refused);
    return 1;
  }
  // One run at a time for the whole run: a second one waits here, and says
  // at once what for (Ctrl+C ends the wait; nothing is changed before it).
  win::RunLock run_lock([&](std::optional<long> holder) {
    print_line(waiting_text(holder, texts) + " " + std::string(texts[kTextStopWithCtrlC]));
  });
  if (auto refused = run_lock.refused()) {
    print_line(lock_refusal_text(*refused, texts));
    return 1;
  }
  // The finish line, with what was kept because it is the user's.
  auto finish = [](std::string line, const RunReport& report) {
    if (!report.notes.empty()) line += (line.ends_with('.') ? " " : ". ") + notes_text(report);
    print_line(line);
  };
  if (args.uninstall) {
    auto folder = find_existing_install(args);
    if (!folder) {
      // A registry or record that cannot be read is no proof that nothing is
      // installed.
      if (auto unreadable = win::hive_read_error()) {
        print_line(settings_error_text(*unreadable, texts));
        return 1;
      }
      if (auto record = read_record(); !record) {
        print_line(record.error() == EBADMSG ? fill_text(texts[kTextRecordDamaged], {win::shown_path(record_path())})
                                             : path_error_text(record_path(), record.error()));
        return 1;
      }
      print_line(std::string(texts[kTextNotInstalled]));
      return 1;
    }
    // A signal that ends the run says what it leaves.
    win::say_on_ending_signal(line_of(fill_text(texts[kTextStoppedRemoving], {win::shown_path(*folder)})));
    auto removed = uninstall(*folder, texts, ignore_progress);
    win::say_on_ending_signal({});
    if (!removed) return report_silent_error(removed.error(), texts, true);
    finish(removal_line(*folder, removed.value(), texts), removed.value());
    // An installation a program runs from stays: as for the folder itself.
    // One that could not be removed whole is a failure to remove.
    if (removed.value().left_some) return 1;
    return removed.value().kept_running ? 2 : 0;
  }
  SetupOptions options = load_saved_options();
  if (args.dir) options.folder = *args.dir;
  options.assoc = options.assoc && !args.no_assoc;
  options.menu = options.menu && !args.no_menu;
  options.start_menu = options.start_menu && !args.no_start;
  options.desktop = options.desktop || args.desktop;
  options.add_to_path = options.add_to_path || args.path;
  win::say_on_ending_signal(line_of(fill_text(texts[kTextStoppedInstalling], {win::shown_path(options.folder)})));
  auto installed = install(options, texts, ignore_progress);
  win::say_on_ending_signal({});
  if (!installed) return report_silent_error(installed.error(), texts, false);
  std::string done = fill_text(texts[kTextInstalledInto], {kVersion, win::shown_path(options.folder)});
  if (auto note = finish_note(options, texts)) done += ". " + *note;
  finish(std::move(done), installed.value());
  return 0;
}

int setup_main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const SetupArgs parsed = parse_setup_args(args);
  const SetupTexts& texts = choose_setup_language();
  if (parsed.help) {
    const std::string usage = std::string(texts[kTextUsage]) + "\n";
    (void)std::fwrite(usage.data(), 1, usage.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parsed.unknown) {
    print_line(fill_text(texts[kTextUnknownSwitch], {win::shown_path(*parsed.unknown)}));
    return 1;
  }
  if (parsed.missing_value) {
    print_line(fill_text(texts[kTextSwitchNeedsFolder], {win::shown_path(*parsed.missing_value)}));
    return 1;
  }
  if (parsed.silent) return run_silent(parsed, texts);
  if (auto refused = home_refusal_text(texts)) {
    print_line(*refused);
    return 1;
  }

  if (!display_available()) {
    print_line(std::string(texts[kTextNeedsDisplay]));
    return 1;
  }
  std::optional<fs::path> existing;
  if (parsed.uninstall) existing = find_existing_install(parsed);
  ExitAction action = run_wizard(parsed, existing, texts);
  if (!action.window_opened) {
    print_line(action.cannot_start ? *action.cannot_start : std::string(texts[kTextNeedsDisplay]));
    return 1;
  }
  if (action.launch) {
    fs::path cwd;
    if (auto profile = win::user_profile(); profile && win::path_kind(*profile) == win::Kind::Folder)
      cwd = *profile;
    else
      cwd = action.launch->has_parent_path() ? action.launch->parent_path() : *action.launch;
    (void)win::start_program(*action.launch, cwd);
  }
  return 0;
}

}  // namespace setup::install
