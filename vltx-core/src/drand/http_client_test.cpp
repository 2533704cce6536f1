// The HTTP client on its own: an option that guards a request and that the
// library refuses fails the request before any connection is made.
#include "drand/detail/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "drand/drand.hpp"
#include "relay.hpp"
#include "wait.hpp"

namespace vltx::drand::detail {
namespace {

TEST(HttpClient, ARefusedSafetyOptionFailsTheRequestUnsent) {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(v);
  testkit::LoopbackRelay relay;
  const std::string url = relay.base() + "/" + std::string(kQuicknet.hash) + "/public/" +
                          std::to_string(testkit::default_relay_beacons().front().round);
  const char* guards[] = {"CURLOPT_PROTOCOLS_STR", "CURLOPT_FOLLOWLOCATION", "CURLOPT_MAXFILESIZE_LARGE",
                          "CURLOPT_TIMEOUT_MS",    "CURLOPT_NOSIGNAL",       "CURLOPT_WRITEFUNCTION"};
  for (const char* option : guards) {
    SCOPED_TRACE(option);
    HttpClient client(testkit::kCeiling, HttpClientHooks{option});
    auto got = client.get(url);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text,
              std::string("настройка HTTP-клиента: ") + option + ": An unknown option was passed in to libcurl");
    EXPECT_EQ(got.error().status, 0);
  }
  EXPECT_TRUE(relay.requests().empty());
  // With every option taken the same client makes the request.
  HttpClient client(testkit::kCeiling);
  auto got = client.get(url);
  EXPECT_TRUE(got.ok()) << got.error().text;
  EXPECT_EQ(relay.requests().size(), 1u);
}

}  // namespace
}  // namespace vltx::drand::detail
