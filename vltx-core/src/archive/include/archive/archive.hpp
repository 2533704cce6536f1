// The archive operations: creating, reading the header, opening with the
// drand signature and the user's factors, listing, testing, extracting,
// adding and deleting, and the console's unlock through the drand relays.
//
// Contract:
// - Errors are values. Opening (open_archive, unlock_by_drand) fails with an
//   `Error` whose case the front ends branch on; everything else fails with a
//   general Failure whose full() text the front ends show.
// - Reading operations (list, test, extract) run on the calling thread and
//   read the encrypted payload to its very end before they report success, so
//   a cut-off file, a changed chunk or trailing bytes fail the operation that
//   met them. Extraction keeps what it wrote before a failure.
// - Writing operations (create, add, delete) never change an archive in
//   place: they write a temporary file ".vltx-XXXXXX.tmp" beside the target
//   (on a second thread that compresses and encrypts while the calling thread
//   packs), sync it to the disk, rename it over the target and sync the
//   folder, so that a reported success survives a crash. On any failure
//   before the rename the temporary file is deleted and the target is left
//   exactly as it was; add and delete then leave the caller's OpenedArchive
//   unchanged too. A target reached through a symbolic link is the file the
//   link names (the link stays); anything but a regular file is refused.
// - Writers of one file take turns: each holds an exclusive lock (flock) on
//   the file it replaces from before it reads it until the new file is in
//   place (a writer that must wait says so once through WriteSettings; on a
//   file system without locks it goes on without one and says that). An add or delete that waited builds on what the other left,
//   provided the same key still opens it.
// - Progress callbacks are borrowed for the duration of the call and run on
//   the calling thread; answering false stops the operation with an error
//   whose text contains "Операция отменена" and that is_cancellation()
//   recognises by its mark. A callback that throws ends the operation with
//   an error value like any failure: no exception leaves these functions.
// - Key material (share, password key, payload key) and the user's factors
//   (passwords, second-factor secrets) live in SecretBytes and are wiped;
//   OpenedArchive holds the 32-byte payload key until it is dropped.
// - The library changes no process-wide setting: the program ignores SIGPIPE
//   (a write stage that fails closes its pipe, and the packing side must then
//   get an error value, not a signal). Of the host it asks only the number
//   of cores, when a program asks it for the machine's WriteSettings.
// - Two operations on one OpenedArchive must not run at the same time (the
//   GUI serialises them); reads of distinct archives may.
//
// Compatibility: the files written are the archive format of format.hpp and
// crypto/stream.hpp; the payload is a GNU tar stream in one Zstandard frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry.hpp"
#include "archive/progress.hpp"
#include "base/codec.hpp"
#include "base/error.hpp"
#include "base/instant.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "drand/drand.hpp"
#include "format/format.hpp"
#include "platform/file.hpp"

namespace vltx::archive {

namespace fs = std::filesystem;

// What the user supplies to open an archive. Absent and empty passwords both
// count as no password; an empty second-factor secret counts as given. Both
// factors live in the wiping container, so no copy outlives the record.
struct Credentials {
  std::optional<base::SecretBytes> password;     // the password's UTF-8 bytes
  std::optional<base::SecretBytes> totp_secret;  // raw bytes (the Base32 text already decoded)
};

// What creating takes besides the paths (move-only: it holds the factors).
struct CreateOptions {
  std::optional<base::SecretBytes> password;     // the password's UTF-8 bytes; absent or empty: no password
  std::optional<base::SecretBytes> totp_secret;  // at least 10 bytes when present
  std::optional<std::string> comment;      // public; stored as null when only white space
  std::optional<base::Instant> unlock_at;        // absent: now
  // Called with the header once the new archive is complete in its
  // temporary file, right before it is put in the target's place. An error
  // it returns ends the creation like any failure before that: the target
  // stays as it was. A program shows the second-factor secret here, so that
  // a secret nobody saw never leaves an archive behind.
  std::function<base::Status(const format::Header&)> before_commit;
  // The archive takes only a name that nothing holds (a confirmed new name
  // in a window, say): once it is complete, and after before_commit, its
  // name is taken with a new empty file made only where nothing stands, and
  // the archive then takes the name only while the name still holds that
  // very file, empty and unchanged. Otherwise the creation fails with the
  // system's EEXIST ("запись {target}: File exists": a file stands there,
  // before or since), or ENOENT when the name was freed again meanwhile;
  // what stands there stays. The empty file goes again on any failure, only
  // while it is still that empty file, unchanged; one that cannot go is
  // named in the failure ("пустой файл {target} оставлен: ...").
  bool new_name_only = false;
};

// Notes a writing operation gives on its way, for the program to show: the
// library prints nothing itself.
enum class WriteNote : unsigned char {
  WaitingForLock,  // another operation is writing the archive: waiting for it (told once)
  NoLock,          // the file system has no locks: writing without one
};

// What the calling program knows of the machine it runs on, for the writing
// operations, and where it takes their notes; the library probes nothing
// itself.
struct WriteSettings {
  // Threads of the Zstandard library's own that share the compression (0:
  // the pipeline's writer thread compresses alone). The archive's bytes
  // follow the same format either way.
  unsigned compression_threads = 0;
  // Threads that seal the compressed chunks (at least one runs); more than
  // one when the machine has cores to spare. The bytes are the same.
  unsigned sealing_threads = 1;
  // Called on the calling thread with each note (none: notes are dropped).
  std::function<void(WriteNote)> notify;
};

// The threads both programs write with on a machine of `cores` cores: below
// four, the writer thread compresses alone and one thread seals; else all
// cores but two compress (at most eight) and two seal (three from eight
// cores). No notes.
WriteSettings write_settings_for(unsigned cores);
// write_settings_for the cores of this machine (as the standard library
// counts them), the one thing of the host the library asks about.
WriteSettings machine_write_settings();

// An archive whose key has been proved against its key check.
// Invariants: `header` is the parse of `header_json`; `payload_offset` is
// 10 + header_json.size(); `key` opens the chunks behind it. Move-only.
struct OpenedArchive {
  fs::path path;  // as given to open_archive
  format::Header header;
  base::Bytes header_json;  // exactly as stored: the chunks are bound to these bytes
  std::uint64_t payload_offset = 0;
  base::SecretBytes key;  // 32 bytes
  // The archive's file as the last add or delete through this record put
  // it in place: its stamp, taken through the new file itself right after
  // it took the name (a file moved onto the name after that is not it).
  // None before any.
  std::optional<platform::FileStamp> written;
};

// ---- Reading the header and opening -------------------------------------

// The header without any key. Errors: "открытие {path}" over the system's
// error, or read_file_header's texts unchanged.
base::Result<format::Header> read_info(const fs::path& path);

// Opens with the 48-byte beacon signature of the header's round. Checks, in
// this order: the file ("открытие {path}: {error}"), the header (its damage
// is Corrupt), that the header names the round and chain of its time lock
// (Corrupt), the time lock ("tlock: подпись drand не подошла ({e})"; Corrupt
// when the signature is the chain's own for the round), the password
// (PasswordRequired; the Argon2 stretch), the second factor (TotpRequired),
// the key check (WrongKey; Corrupt for an archive that asks for neither
// factor). Never returns the kinds that come from the relays.
base::Result<OpenedArchive, base::Error> open_archive(const fs::path& path, std::span<const std::uint8_t> signature,
                                                      const Credentials& credentials);

// One attempt to open by drand: the outcome, and the round's beacon signature
// once it is known to be good (fetched and checked, or the one handed in), so
// that a later attempt (after a wrong password) need not fetch it again.
struct Unlock {
  base::Result<OpenedArchive, base::Error> opened;
  std::optional<base::Bytes> signature;
};

// The one opening policy of both programs: read the header; refuse a header
// whose round or chain differs from its time lock's (Corrupt) and another
// chain than the built-in one (UnsupportedChain; the hash compared as a
// number, so its letter case does not matter), before any relay is asked;
// take `known_signature` when it passes the context's check, else fetch the
// round's signature once (NotYet -> Locked with the round's time; Failed ->
// BeaconRejected, NotPublished, RoundNotServed, RelayFault or DrandUnavailable by its
// cause); open with it. `asking`, when given, is told once, right before the
// relays are asked (never when no relay is asked), so a front end says that
// it waits for the network only when it does.
Unlock unlock_by_drand(const fs::path& path, const Credentials& credentials, const drand::FetchContext& context,
                       std::optional<std::span<const std::uint8_t>> known_signature = std::nullopt,
                       const std::function<void(std::uint64_t round)>& asking = {});

// ---- Reading the payload --------------------------------------------------

// Hands every entry to `visit` in archive order as it is read, keeping none,
// so any number of entries lists in bounded memory (a caller that keeps them
// bounds its own store). No progress reports. Returns the number of entries
// once the payload has been read to its end: entries handed over before a
// failure (damage further on) may have been shown already. A failure that
// `visit` returns stops the listing and comes back unchanged.
base::Result<std::uint64_t> list_entries(const OpenedArchive& archive, const EntryVisitor& visit);

// Reads every byte of every entry (phase DecryptVerify).
base::Result<TestReport> test_archive(const OpenedArchive& archive, const ProgressCallback& callback = {});

// Creates `destination` (and its parents) first, then extracts the entries
// that `selection` takes (all when empty; "docs" takes docs and docs/...;
// compared with the stored bytes, ArchiveEntry::stored_path), phase Extract.
// A selected path that is empty (or slashes alone) is refused before
// anything is done ("пустой путь внутри архива"); one that matches no entry
// is reported in ExtractReport::unmatched, which callers treat as a failure
// (not_in_archive_failure) after reporting what was extracted.
// Every selected name passes check_entry_path and only files and folders are
// written, under the name's own bytes, never outside the destination and
// never through a link; each file is written under a hidden temporary name
// and renamed into place once whole, so a failure, a cancel or a signal
// leaves no half-written file under an entry's name. A selected entry that
// must be refused (its name, its type, a file or folder name of the shape of
// our temporary files, its own or one on its way, which a later run could
// take for its leftover and remove: "нельзя извлечь под именем временного
// файла программы: {path}", or a
// target that is the archive being read, under any of its names or through
// a symbolic link: "нельзя заменить извлекаемый архив: {path}") is passed
// over and reported in ExtractReport::refused while the others are
// extracted: the call succeeds, and callers treat a report with refusals as
// a failure shown with the refused paths. The reports name the entry being
// written; the last one, asked once every file is written, names none, so a
// stop answered at any time before the call returns ends it as cancelled. A
// stop ends the reading; the files handed to the writers before it are
// still written.
base::Result<ExtractReport> extract_archive(const OpenedArchive& archive, const fs::path& destination,
                                            const std::vector<std::string>& selection,
                                            const ProgressCallback& callback = {});

// What a front end reports for an extraction that refused entries:
// "не извлечено объектов: {refused_count}", followed by the reasons of the
// first `shown` refusals, one a line, and "…" when more were refused.
base::Failure refused_entries_failure(const ExtractReport& report, std::size_t shown);

// What a front end reports for paths given to extract (ExtractReport::
// unmatched) or to delete that matched no entry: "в архиве нет: {paths}",
// each written out as visible_text does and an over-long one cut.
base::Failure not_in_archive_failure(const std::vector<std::string>& paths);

// The words with which the core says that an archive is damaged: the
// context of a payload whose start fails its check, and the beginning of
// the chunk checks' own texts.
inline constexpr std::string_view kArchiveDamaged = "архив повреждён";

// Building blocks of the reading and rewriting operations: the decrypted,
// decompressed payload (the tar stream) as one owned reader that holds the
// whole stack (file, buffer, decryption, progress, decompression). The
// callback is borrowed and must outlive the reader. A broken first chunk or
// frame header fails here with "архив повреждён: {e}", or with {e} alone
// where the check's own text already begins with "архив повреждён".
base::Result<std::unique_ptr<base::Reader>> open_payload(const OpenedArchive& archive, const ProgressCallback& callback,
                                                         ProgressPhase phase);
// Reads the payload to its end (so the final chunk and trailing bytes are
// checked) and drops it.
base::Status finish_payload(std::unique_ptr<base::Reader> payload);

// ---- Writing ----------------------------------------------------------------

// Makes a new archive at `target` from files and folders, time-locked to the
// quicknet round of `options.unlock_at`. Returns the header written. `clock`
// gives the current UTC time (the system clock when empty). Refuses a second
// factor under 10 bytes ("секрет 2FA слишком короткий"), an input that is the
// target itself, a header longer than readers accept (kMaxHeaderLength,
// reached only by a huge comment) and a target that is anything but a regular
// file ("запись {target}: не обычный файл"; a link counts as the file it
// names, which is replaced while the link stays) before any file is created.
// Files and folders among the inputs whose names have the shape of our
// temporary files (what a killed run left), which no extraction restores,
// are refused by name before anything is packed ("нельзя упаковать под
// именем временного файла программы: {paths}"), so that what is packed
// extracts whole; add_files refuses them the same way.
base::Result<format::Header> create_archive(const fs::path& target, const std::vector<fs::path>& inputs,
                                            const CreateOptions& options, const ProgressCallback& callback = {},
                                            const base::Clock& clock = {}, const WriteSettings& settings = {});

// Puts files and folders into the archive under `folder` ("" for the root;
// "\docs\sub\" and "/docs//./sub/" both mean docs/sub). An added name replaces
// the old entry of that name and everything under it; kept entries come first,
// in their old order. Refuses an input that is the archive itself. On success
// `archive` describes the new file (header, header_json, payload_offset).
base::Status add_files(OpenedArchive& archive, const std::vector<fs::path>& inputs, std::string_view folder,
                       const ProgressCallback& callback = {}, const WriteSettings& settings = {});

// Both rewrite the file that `archive.path` names (through a link, the file
// the link names) under its lock; one rewritten meanwhile by another add or
// delete is built on, one replaced by another archive is refused ("архив
// заменён другим после открытия: {path}"). The lock binds only writers of
// ours: right before the new file takes the name, the name must still hold
// the file that was locked, unchanged. A file moved or copied there while
// the rewrite ran (another archive, a file of the user's), the archive
// written over in place, or nothing at the name, is refused with the same
// text; the new file is deleted and what stands at the name stays. A failed
// folder sync after the rename is an error, but the record already describes
// the new file.
//
// Removes every entry equal to or under one of `paths` (compared with the
// stored bytes); returns how many.
// An empty list is refused (it would otherwise match every entry), so is an
// empty path ("пустой путь внутри архива") and a path that matches no entry
// ("в архиве нет: {paths}", the archive left as it was).
base::Result<std::uint64_t> delete_paths(OpenedArchive& archive, const std::vector<std::string>& paths,
                                         const ProgressCallback& callback = {}, const WriteSettings& settings = {});

// Deletes the temporary files of the writes (create, add, delete) and of the
// extraction running in this process right now, for a program's handler of
// the ending signals, which then ends the process: async-signal-safe (it
// calls unlink(2) on paths noted beforehand and nothing else). The library
// installs no handler itself: a program calls platform::handle_ending_signals
// (platform/signals.hpp), whose handler does this for every ending signal.
// The writes are not stopped, so the program must not go on with them
// afterwards. What SIGKILL leaves, the next write into the folder removes.
void remove_temporary_files() noexcept;

}  // namespace vltx::archive
