// The strict JSON record reader on the header record (nested records, optional
// members, Base64 and date-time fields) over arbitrary text: no crash, every
// error carries its position, and whatever reads round-trips.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vltx;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto got = format::parse_header(text);
  if (!got.ok()) {
    if (got.error().text().find(" at line ") == std::string::npos) fuzz::fail("JSON error without a position");
    return 0;
  }
  fuzz::check_round_trip(got.value());
  (void)format::validate_header(got.value());
  return 0;
}
