// Steps both engines take: what an installation consists of, byte for byte,
// and the changes to it, every one made through the Owner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "install/engine.hpp"
#include "install/ownership.hpp"

namespace setup::install {

// A file this installer puts into an installation's folder.
struct PlannedFile {
  std::string path;  // relative to the folder
  std::string_view bytes;
  unsigned mode = 0644;
};

// What an installation's folder holds: the programs, the licence texts, the
// language files, and the installer itself (`own_bytes`, when given).
std::vector<PlannedFile> payload_plan(std::string_view own_bytes);
// The program files of a plan, by name: what the links in ~/.local/bin lead to.
std::vector<std::string> program_names(const std::vector<PlannedFile>& plan);
// The bytes this installer writes at a path of its payload in an
// installation's folder ("vltx", "lang/en.json").
std::optional<std::string_view> payload_bytes(std::string_view path);
// The running installer's own file, whole.
Result<std::string, InstallError> own_bytes();

// What the desktop's side of an installation in `folder` holds with these
// options: the association and the file managers' commands, the shortcuts,
// the icons and, with `add_to_path`, the links.
std::vector<win::DesktopItem> desktop_items(const SetupOptions& options, const SetupTexts& texts,
                                            const fs::path& folder, const std::vector<std::string>& programs);
// Everything this installer would write there for an installation in
// `folder`, in either language, every option on: what is byte for byte ours
// even when no record names it.
std::vector<win::DesktopItem> desktop_items_of_any_run(const fs::path& folder, const std::vector<std::string>& programs);

Wanted wanted_in(const fs::path& folder, const PlannedFile& file);
Wanted wanted_at(const win::DesktopItem& item);

// What the desktop's side came to.
struct DesktopOutcome {
  bool in_menu = false;
  bool associated = false;
  // The folders whose desktop database the change calls for rebuilding.
  std::vector<fs::path> databases;
  // A file of ours was taken away.
  bool removed_any = false;
};
// Brings the desktop's side to `wanted`: each item put in place, or kept and
// named when what stands there is not ours; then every other place the
// record names, and every place of `byte_for_byte` (what this installer
// writes there, byte for byte), taken away when ours. A file of ours in a
// place this installer no longer writes to is kept and named, and stays
// recorded while it starts the programs (`programs`) of a recorded
// installation. Failures are gathered.
DesktopOutcome reconcile_desktop(Owner& owner, const std::vector<win::DesktopItem>& wanted,
                                 const std::vector<win::DesktopItem>& byte_for_byte,
                                 const std::vector<std::string>& programs, const SetupTexts& texts,
                                 RunReport& report, win::Failures& failures);
// The recorded desktop files, in places this installer no longer writes to,
// that are exactly what it writes to start the programs of the installation
// in `folder`: while one stands, those programs stay.
std::vector<std::string> entries_leading_to(Owner& owner, const fs::path& folder,
                                            const std::vector<std::string>& programs);
// The state folder, when nothing of ours is left and it holds files that are
// not the installer's: it stays, and is named.
std::optional<fs::path> state_folder_holds_others(const InstallRecord& record);
// Runs the desktop's database tools on `changed` (the folders where the
// association changed), and on the databases in this user's data folders
// that a run of ours made and that hold nothing of ours any more. What they
// build is theirs and stays. Gives what kept a database from being rebuilt:
// the tools that failed, and those not installed (both of them with
// `every_tool`: the association needs both; else those `changed` needed).
std::optional<std::string> update_databases(const InstallRecord& record, const std::vector<fs::path>& changed,
                                            bool every_tool, const SetupTexts& texts);

// Takes away the files the record names for the installation in `folder`
// (or, with no record of it, the files identical to `plan`), when ours;
// the others stay and are named ("changed since it was installed" for what
// the record names). Failures are gathered, and what could not be removed
// stays recorded. Gives the number of files taken away.
std::size_t remove_installation_files(Owner& owner, const fs::path& folder, const std::vector<PlannedFile>& plan,
                                      const SetupTexts& texts, RunReport& report, win::Failures& failures);

// True when `folder` holds a file, link or anything but a folder that the
// record does not name: what keeps it, said to the user.
bool holds_what_is_not_ours(const InstallRecord& record, const fs::path& folder);

// The places whose folders, made by runs of ours, may be taken away when
// empty: every recorded installation's folder and `lang`, those of
// `removed` (installations this run took away), the state folder and the
// desktop's folders (win::desktop_folders).
std::vector<fs::path> our_places(const InstallRecord& record, const std::vector<fs::path>& removed);
// Takes away the folders our runs made that are empty now; when the record
// names nothing else, hands the state folder's to the run's lock (they go
// when it is let go) and forgets the rest: they hold the user's files.
// Gives how many went.
std::size_t remove_made_folders(Owner& owner, const std::vector<fs::path>& removed);

// Removes what dead runs left under our temporary names in `places`, when it
// holds what we write at its target (`plan` in `folder` or a recorded
// installation, `wanted`; or the start of it), or exactly what `record`
// names there.
void remove_leftovers_of_runs(const InstallRecord& record, const fs::path& folder, const std::vector<fs::path>& places,
                              const std::vector<PlannedFile>& plan, const std::vector<win::DesktopItem>& wanted);
// The folders a run looks for such leftovers in.
std::vector<fs::path> leftover_places(const InstallRecord& record, const fs::path& folder);

// The installation the record names under another spelling of `folder`
// (a link on the way) is the one in `folder`: named so from now on.
void take_in_other_spellings(Owner& owner, const fs::path& folder);
// Takes an earlier version's record of `folder` (kept in the folder) into the
// record, when the registry names the folder and the record does not.
void take_in_folder_record(Owner& owner, const fs::path& folder);

}  // namespace setup::install
