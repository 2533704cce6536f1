// read_file_header over arbitrary bytes: no crash, one plain error text, and
// every header it accepts satisfies the header invariants and round-trips.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vltx;
  base::MemoryReader in({data, size});
  auto got = format::read_file_header(in);
  if (!got.ok()) {
    if (got.error().has_context() || got.error().text().empty()) fuzz::fail("header error with context or no text");
    return 0;
  }
  const format::FileHeader& fh = got.value();
  if (fh.json.empty() || fh.json.size() > format::kMaxHeaderLength) fuzz::fail("header length out of range");
  if (in.position() != format::kPreambleSize + fh.json.size()) fuzz::fail("reader not at the payload offset");
  for (std::size_t i = 0; i < fh.json.size(); ++i) {
    if (fh.json[i] != data[format::kPreambleSize + i]) fuzz::fail("header bytes differ from the stored ones");
  }
  if (!format::validate_header(fh.header).ok()) fuzz::fail("an accepted header fails validation");
  fuzz::check_round_trip(fh.header);
  (void)format::header_hash(fh.json);
  return 0;
}
