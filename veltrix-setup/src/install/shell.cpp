// The `.vltx` file type, the context-menu commands and the shortcuts: the
// registry's keys, and what the desktop makes of them.
#include "install/engine.hpp"

namespace setup::install {
namespace {

// The bare ProgId: written as the extension's default value and as a value name under
// OpenWithProgids, and compared when removing, so the extension is cleared only while it still
// names this type.
constexpr std::string_view kProgId = "Veltrix.Archive";
const std::string kProgIdKey = "Software\\Classes\\Veltrix.Archive";
const std::string kExtensionKey = "Software\\Classes\\.vltx";

// Key of the Add verb under a class; it is used for "*" (every file) and "Directory", and the same
// two calls in remove_context_menu must match.
std::string add_verb_key(std::string_view cls) {
  return "Software\\Classes\\" + std::string(cls) + "\\shell\\Veltrix.Add";
}

// Creates `subkey` and writes (name, text) pairs into it, closing it on
// every road.
Result<void, int> write_key(const std::string& subkey,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  auto key = win::create_user_key(subkey);
  // On a failed create nothing is open, so nothing needs closing.
  if (!key) return Err{std::move(key).error()};
  for (const auto& [name, text] : values) {
    auto r = win::set_sz_value(key.value(), name, text);
    // Stops at the first failing value; values already written in this key stay.
    if (!r) {
      win::close_key(key.value());
      return r;
    }
  }
  win::close_key(key.value());
  return {};
}

}  // namespace

// Wraps the path text in double quotes, putting a backslash before each quote or backslash, e.g.
// /opt/My V/Veltrix becomes "/opt/My V/Veltrix", so a space in the path doesn't split the command.
std::string command_word(const fs::path& path) {
  std::string out = "\"";
  for (char c : win::path_text(path)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The first failed write returns its error and leaves earlier writes in place. An option that is
// off has its keys removed, so a second call with fewer options undoes the first.
Result<void, int> register_shell_integration(bool assoc, bool menu, const SetupTexts& texts, const fs::path& program) {
  const std::string quoted = command_word(program);
  // Icon index 0 of the program, e.g. "/opt/My V/Veltrix",0 with the quotes.
  const std::string icon = quoted + ",0";
  if (assoc || menu) {
    auto r = write_key(kProgIdKey, {{"", texts[kTextTypeName]}, {"FriendlyTypeName", texts[kTextTypeName]}});
    if (!r) return r;
    if (!(r = write_key(kProgIdKey + "\\DefaultIcon", {{"", icon}}))) return r;
    if (!(r = write_key(kProgIdKey + "\\shell", {{"", "open"}}))) return r;
    // The desktop replaces %1 with the chosen file; it is quoted for paths with spaces.
    const std::string open = quoted + " \"%1\"";
    if (!(r = write_key(kProgIdKey + "\\shell\\open\\command", {{"", open}}))) return r;
    if (assoc) {
      if (!(r = write_key(kExtensionKey, {{"", kProgId}}))) return r;
      if (!(r = write_key(kExtensionKey + "\\OpenWithProgids", {{kProgId, ""}}))) return r;
    } else {
      // Only the menu is wanted: the type keys stay, since the verbs live under them, but the
      // extension no longer points to them.
      unregister_file_association();
    }
    if (menu) {
      const std::string extract = quoted + " --extract-here \"%1\"";
      const std::string add = quoted + " --add \"%1\"";
      const std::string_view extract_text = texts[kTextExtractCommand];
      const std::string_view add_text = texts[kTextAddCommand];
      if (!(r = write_key(kProgIdKey + "\\shell\\extract", {{"", extract_text}, {"MUIVerb", extract_text}, {"Icon", icon}})))
        return r;
      if (!(r = write_key(kProgIdKey + "\\shell\\extract\\command", {{"", extract}}))) return r;
      // Add is offered on any file and on folders, each with its own verb and command keys.
      for (std::string_view cls : {"*", "Directory"}) {
        const std::string verb = add_verb_key(cls);
        if (!(r = write_key(verb, {{"", add_text}, {"MUIVerb", add_text}, {"Icon", icon}}))) return r;
        if (!(r = write_key(verb + "\\command", {{"", add}}))) return r;
      }
    } else {
      // Leaves the type's open command and icon, which the association still uses.
      remove_context_menu();
    }
    return {};
  }
  // Neither option: the extension and menu go first, then the whole ProgId tree; only the tree
  // deletion's result is returned.
  unregister_file_association();
  remove_context_menu();
  return win::delete_key_tree(kProgIdKey);
}

// Removes only what names this type, and deletes the extension and list keys only when nothing
// else is left in them.
void unregister_file_association() {
  if (auto ext = win::open_user_key(kExtensionKey)) {
    auto def = win::query_string_value(*ext, "");
    // The size check comes before names_equal; the test shows a name differing only in letter case
    // still counts as this type.
    if (def && def->text.size() == kProgId.size() && win::names_equal(def->text, kProgId))
      (void)win::delete_value(*ext, "");
    win::close_key(*ext);
  }
  const std::string list = kExtensionKey + "\\OpenWithProgids";
  if (auto key = win::open_user_key(list)) {
    (void)win::delete_value(*key, kProgId);
    win::close_key(*key);
  }
  // The list key goes first, so that the extension key can be empty when checked.
  win::delete_key_if_empty(list);
  win::delete_key_if_empty(kExtensionKey);
}

void remove_context_menu() {
  (void)win::delete_key_tree(add_verb_key("*"));
  (void)win::delete_key_tree(add_verb_key("Directory"));
  (void)win::delete_key_tree(kProgIdKey + "\\shell\\extract");
}

// The registration as a value, for the same options, without touching the registry. Arguments are
// separate list items here, so the path is not quoted.
win::Registration registration_of(bool assoc, bool menu, const SetupTexts& texts, const fs::path& program) {
  win::Registration reg;
  const std::string path = win::path_text(program);
  if (assoc) reg.open = std::vector<std::string>{path, "%1"};
  if (assoc || menu) reg.type_name = std::string(texts[kTextTypeName]);
  if (menu) {
    reg.add = win::Verb{{path, "--add"}, std::string(texts[kTextAddCommand])};
    reg.extract = win::Verb{{path, "--extract-here"}, std::string(texts[kTextExtractCommand])};
  }
  return reg;
}

// Computes the shortcut without writing it. Returns nullopt when the place has no folder, e.g. a
// home without a Desktop folder.
std::optional<win::DesktopItem> shortcut_item(ShortcutPlace place, const fs::path& target,
                                              const fs::path& working_folder, std::string_view description) {
  auto folder = win::known_folder_path(place);
  if (!folder) return std::nullopt;
  return win::DesktopItem{
      place == ShortcutPlace::StartMenu ? win::DesktopRole::MenuEntry : win::DesktopRole::DesktopShortcut,
      *folder / win::shortcut_file_name(), win::shell_link_text(target, working_folder, description), std::nullopt,
      // Executable, as file managers ask of a launcher before they trust it.
      0755};
}

}  // namespace setup::install
