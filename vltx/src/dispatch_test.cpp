#include "dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.hpp"

namespace vltx::console {
namespace {

TEST(Dispatch, CreateChecksTheUnlockTimeFirstAndWarnsWhenItHasCome) {
  const Instant now = parse_rfc3339("2030-01-01T00:00:00.5Z").value();
  struct Case {
    std::string unlock;
    bool warns;
    std::string error;  // the start of the error's full text
  };
  const std::vector<Case> cases = {
      {"+0s", true, "команда «create»"},  // equal to now counts as come
      {"+1s", false, "команда «create»"},
      {"2029-12-31T23:59:59Z", true, "команда «create»"},
      {"2030-01-01T00:00:00.5Z", true, "команда «create»"},
      {"2030-01-01T00:00:00.500000001Z", false, "команда «create»"},
      {"+1x", false, "единица срока: s, m, h, d, w, y"},
      {"когда-нибудь", false, "не понял дату «когда-нибудь»"},
  };
  for (const Case& c : cases) {
    VectorWriter out, err;
    Console console{&out, &err, [](const std::string&) { return std::nullopt; }, [now] { return now; },
                    utc_time_zone().get()};
    const std::vector<std::string> words = {"create", "x.vltx", "in", "-u", c.unlock};
    Status status = dispatch(words, console);
    ASSERT_FALSE(status.ok()) << c.unlock;
    EXPECT_EQ(status.error().full().substr(0, c.error.size()), c.error) << c.unlock;
    EXPECT_TRUE(out.bytes().empty());
    const std::string warning = "Внимание: время открытия уже наступило, архив можно будет открыть сразу.\n";
    EXPECT_EQ(std::string(as_text(err.bytes())), c.warns ? warning : "") << c.unlock;
  }
}

}  // namespace
}  // namespace vltx::console
