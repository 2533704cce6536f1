// The payload: the program files, licence texts and language files that the
// installer writes, embedded into it when it is built (an assembler .incbin
// of the files as built, so the bytes sit in the program's read-only data
// and are written without a copy).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace setup::install {

struct PayloadFile {
  std::string_view name;   // file name in the installation ("vltx", "de.json")
  std::string_view bytes;  // the file's content
};

// The GUI program; empty when the installer was built without it.
std::string_view payload_gui();
bool payload_has_gui();
// The console program.
std::string_view payload_console();
// The licence of the programs and the third-party notices, written beside
// the programs ("LICENSE.txt", "THIRD-PARTY-NOTICES.txt").
std::span<const PayloadFile> payload_documents();
// The language files, in the order the installer writes them (by name).
std::span<const PayloadFile> payload_languages();
// The wizard's module (the window and the libraries it needs), opened when
// the wizard is shown and never installed; empty when the installer was
// built without the wizard.
std::string_view payload_wizard();
// The sum of every payload file's size (the wizard's module is no file).
std::uint64_t payload_total();

}  // namespace setup::install
