// What the installer may remove or overwrite, decided in one place.
//
// `is_ours` is the one answer to "is this ours?". What stands at a place is
// ours only when
//   - the record names that place with what stands there: a file's size and
//     SHA-256, a link's target, a folder that a run of ours made; or
//   - it is exactly what this installer writes there (`we_write`): the bytes
//     of a payload file, of a menu entry built for this folder, the link it
//     makes.
// Nothing else makes a path ours: not its name, not an ELF header, not a
// mark or a line inside it, not a folder named in the registry.
//
// `Owner` holds the record for one run (under the run's lock) and makes every
// change through that test: a file or link is put in place or removed only
// when what stands there is ours or nothing; a folder is removed only when
// the record says a run of ours made it, it is empty and it is one of the
// installer's own places. What stays because it is not ours comes back as
// Kept, for the caller to name. The record is written before anything is
// made (`expect`, then `save`), so a run killed at any point leaves nothing
// the next run cannot tell for its own.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "install/record.hpp"
#include "win/win.hpp"

namespace setup::install {

namespace fs = std::filesystem;

// A place: a file of an installation (its folder and the path inside it,
// reached without following a link at any step), or a place of the
// desktop's side (a full path: the folders on the way are followed, the
// last name is not).
struct Place {
  fs::path folder;   // the installation's folder; empty for a desktop place
  std::string path;  // relative to `folder`, or full
  fs::path full() const { return folder.empty() ? fs::path(path) : folder / path; }
  bool operator==(const Place&) const = default;
};

// What stands at a place.
struct Found {
  enum class Kind : unsigned char { Missing, File, Link, Folder, Other };
  Kind kind = Kind::Missing;
  Content content;  // a file's size and digest, a link's target
  win::FileStamp stamp;  // a file's, as it was read
  int error = 0;    // why it could not be read, when it could not
  // What a change must still find there right before it acts.
  win::Standing standing() const;
};
// What earlier looks found, by full path: a file whose stamp has not moved
// is not read again.
struct Looks {
  std::map<std::string, win::FileFacts> files;
  std::map<std::string, win::PathFacts> paths;
};
Found find(const Place& place, Looks* looks = nullptr);

// What this installer puts at a place: a file's bytes, or a link.
struct Wanted {
  Place place;
  std::string_view bytes;
  std::optional<fs::path> target;
  unsigned mode = 0644;
  // Its size and digest, worked out once (the programs are megabytes).
  const Content& content() const;
  mutable std::optional<Content> worked_out = std::nullopt;
};

// Every full path the desktop's side of an installation of ours takes for
// this user: the menu and association entries, the MIME package, the file
// managers' commands (in either language) and the icons under each of
// win::local_data_homes(), the shortcut in each desktop folder, the links in
// ~/.local/bin. Computed, never read from the record: a desktop file is
// ours only at one of these places.
std::vector<fs::path> desktop_places();
// True when `a` and `b` are one desktop place: the same last name in the
// same folder, the folders compared as win::same_place does (a link on the
// way is followed, the last name is not).
bool same_desktop_place(const fs::path& a, const fs::path& b);

enum class Verdict : unsigned char { Missing, Ours, NotOurs };

// The one test; see the header comment. `found` is what find() gave for
// `place`; `we_write` what this installer writes there (their places are
// not looked at).
Verdict is_ours(const InstallRecord& record, const Place& place, const Found& found,
                std::span<const Wanted> we_write = {});

// What a change did.
enum class Done : unsigned char {
  Put,      // written (or linked) in place
  Removed,  // taken away
  Gone,     // nothing was there
  Kept,     // what stands there is not ours: left as it is
};

class Owner {
 public:
  // The record as it stands; EBADMSG when it is damaged, another errno when
  // it cannot be read.
  static vltx::base::Result<Owner, int> open();

  InstallRecord& record() { return record_; }
  const InstallRecord& record() const { return record_; }
  // find(), remembering what it read.
  Found look(const Place& place) { return find(place, &looks_); }
  // The installation in `folder`, added (unfinished) when the record has none.
  Installation& installation(const fs::path& folder);

  // Notes that this run may put `wanted` (beside what is recorded there
  // now) and make the missing folders on their way. Written by save().
  void expect(std::span<const Wanted> wanted);
  vltx::base::Result<void, int> save() { return write_record(record_); }

  // Puts `wanted` in place when what stands there is ours (or one of
  // `also_ours`) or nothing; Kept otherwise, also when the place no longer
  // holds what was looked at by the time of the rename. The record then
  // names the place with the new content alone.
  vltx::base::Result<Done, int> put(const Wanted& wanted, std::span<const Wanted> also_ours = {});
  // Removes what stands at `place` when it is ours (recorded, or one of
  // `we_write`) and still as looked at right before the unlink; Kept when
  // it is not: the record forgets it, it is the user's now. Gone when
  // nothing is there.
  vltx::base::Result<Done, int> remove(const Place& place, std::span<const Wanted> we_write = {});
  // Records these folders as made by this run (it is about to make them).
  void note_made_folders(std::span<const fs::path> folders);
  // Removes, deepest first, the folders the record says our runs made, when
  // empty and among `places` or above one of them; the record forgets those
  // that went or are gone. Folders that hold something stay recorded.
  // Gives how many went.
  std::size_t remove_made_folders(std::span<const fs::path> places);

  // Forgets `place`, leaving what stands there as it is: another spelling
  // of a place this run has put.
  void forget(const Place& place);

 private:
  explicit Owner(InstallRecord record) : record_(std::move(record)) {}
  std::vector<RecordedFile>& entries_of(const Place& place);
  InstallRecord record_;
  Looks looks_;
};

}  // namespace setup::install
