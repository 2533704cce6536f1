// Telling another program's change of an opened archive from damage.
//
// The window opens an archive once and then reads it again for every test,
// extraction, view, addition or deletion. Meanwhile another program (the
// console's add or delete, a copy, a removal) may replace the file: read
// with the key and header of the file that was opened, the new one fails
// every chunk check, which is no damage. So the window notes the file as it
// opens it: its size and modification time, and what copy tools cannot keep
// (cp -p, rsync -a and touch -r carry the size and time over): its inode and
// the time of its inode's last change. Before a job reads the archive, and
// after a job failed, it looks again.
//
// Contract: file-system calls only (no toolkit, no translation); the checks
// run on a job's thread with the session's mutex held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file.hpp"

namespace veltrix::app {

struct Session;

// What the window saw of an archive's file (the header is the opened
// archive's own): which file it is, its size and modification time, and the
// time its inode last changed.
using FileStamp = vltx::platform::FileStamp;

// The stamp of the file `path` names (links followed); none when it cannot
// be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

enum class ArchiveFileNow : unsigned char {
  AsOpened,  // the file that was opened, its header unchanged
  Changed,   // another file, or another header, stands there now
  Gone,      // nothing stands there now
};

// The session's archive file as it stands now, before a job reads or
// rewrites it and after a job on it failed. A stamp that differs only makes
// the header be read again: a file touched, copied back as it was, or
// rewritten by the window itself (an addition whose last step failed) is
// still the one the record describes, and its new stamp is noted; damage
// done to it in place is damage. Anything else there is Changed.
ArchiveFileNow look_again(Session& session);

}  // namespace veltrix::app
