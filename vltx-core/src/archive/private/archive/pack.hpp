// Packing files and folders into a tar stream.
//
// pack_entries walks each input depth-first, each folder before its contents
// and the entries of a folder in byte order of their names, and appends one
// tar entry per folder and regular file. Symbolic links inside the inputs,
// FIFOs, sockets and devices are skipped (a link given as the input itself
// was resolved when the inputs were collected); an input itself that is a
// FIFO, a socket or a device is refused before anything is packed. Entries
// whose path equals an exclusion (the archive being written, its temporary
// file) are skipped.
//
// Headers: folders mode 755 (555 when read-only), files 644 (444), uid and
// gid 0, mtime the last-write time in whole seconds; a file's size is taken
// from the opened file and exactly that many bytes are stored, whatever the
// file does meanwhile (zeros after an early end), so the tar stream stays
// whole. A file whose size or last-write time is no longer what it was when
// it was opened, once it has been read, has changed while it was packed:
// the packing stops there with "файл изменился во время упаковки: {path}",
// and the caller commits nothing.
//
// Progress: one report before every entry (phase Packing, the entry's name,
// bytes of file content packed so far, the total of input_total_size), then
// the file's reader reports every 256 KiB and at its end. A refusal ends the
// walk with "Операция отменена" and no context.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "archive/paths.hpp"
#include "archive/progress.hpp"
#include "tar/tar.hpp"
#include "base/result.hpp"

namespace vltx::archive {

// Failures: "нельзя упаковать: {path} ({what it is}), …" naming every input
// that is a FIFO, a socket or a device, "нельзя упаковать под именем
// временного файла программы: {path}, …" naming (the first ten of) the files
// and folders whose names have the shape of our temporary files'
// (platform::looks_like_temp_name), which no extraction would restore, both
// before anything is packed; "файл изменился во время упаковки:
// {path}" (the path written out as path_for_message does), "чтение {given
// path}" over a walking error, "папка {name}" and
// "файл {name}" over a failed append, "файл {path}" over a file that cannot
// be opened or examined. The tar writer is left for the caller to finish.
base::Status pack_entries(tar::TarWriter& writer, const std::vector<InputFile>& inputs, std::string_view prefix,
                          const std::vector<fs::path>& exclusions, const ProgressCallback& callback);

}  // namespace vltx::archive
