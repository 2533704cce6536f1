// The tar reader on arbitrary bytes: every entry is read (content checked
// against its declared size) and checked as extraction would; then every
// entry is copied with its header into a new stream, which must read back to
// the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/paths.hpp"
#include "tar/tar.hpp"
#include "archive/unpack.hpp"
#include "base/io.hpp"

using vltx::base::MemoryReader;

namespace {

using namespace vltx;

// Content beyond this is skipped by next(): a sparse entry may claim any size.
constexpr std::uint64_t kReadCap = 1 << 20;

struct Seen {
  std::string path, link;
  char type;
  std::uint64_t size;
  std::string head;  // the first bytes of the content
};

bool read_entries(std::span<const std::uint8_t> data, std::vector<Seen>& out) {
  MemoryReader in(data);
  tar::TarReader reader(in);
  std::uint8_t buf[4096];
  for (;;) {
    auto e = reader.next();
    if (!e.ok()) return false;
    if (*e == nullptr) return true;
    const tar::Entry& entry = **e;
    Seen s{entry.path, entry.link, entry.type, entry.size, {}};
    // Extraction judges and selects the stored bytes; listings show text.
    const std::string_view name = archive::entry_path_bytes(entry.path);
    (void)archive::entry_path_text(entry.path);
    (void)archive::check_entry_path(name, archive::NameRules::Posix);
    (void)archive::check_entry_path(name, archive::NameRules::Windows);
    const std::vector<std::string> texts = {"a", "b/"};
    (void)archive::Selection(texts).takes(name);
    std::uint64_t got = 0;
    while (got < kReadCap) {
      auto n = reader.read(buf);
      if (!n.ok()) return false;
      if (*n == 0) break;
      if (s.head.size() < 4096) s.head.append(reinterpret_cast<char*>(buf), std::min<std::size_t>(*n, 4096 - s.head.size()));
      got += *n;
    }
    if (got < kReadCap && got != entry.size) std::abort();  // content must match the declared size
    out.push_back(std::move(s));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  std::vector<Seen> first;
  bool complete = read_entries(input, first);

  {
    MemoryReader in(input);
    tar::TarReader reader(in);
    (void)archive::list_tar_entries(reader);
  }
  {
    MemoryReader in(input);
    tar::TarReader reader(in);
    (void)archive::test_tar_entries(reader);
  }

  base::VectorWriter out;
  bool copied = true;
  {
    MemoryReader in(input);
    tar::TarReader reader(in);
    tar::TarWriter writer(out);
    for (;;) {
      auto e = reader.next();
      if (!e.ok()) {
        copied = false;
        break;
      }
      if (*e == nullptr) break;
      if (!reader.copy_current(writer, (*e)->path).ok()) {
        copied = false;
        break;
      }
    }
    if (copied && !writer.finish().ok()) copied = false;
  }
  if (complete && copied) {
    std::vector<Seen> second;
    if (!read_entries(out.bytes(), second)) std::abort();
    if (second.size() != first.size()) std::abort();
    for (std::size_t i = 0; i < first.size(); ++i) {
      const Seen& a = first[i];
      const Seen& b = second[i];
      if (a.path != b.path || a.link != b.link || a.type != b.type || a.size != b.size || a.head != b.head) {
        std::abort();
      }
    }
  }
  return 0;
}
