// The HTTP client of the drand fetches (inside the drand room only).
//
// One client per fetch call; it keeps its connection cache for that call's
// requests and nothing beyond. Requests are plain GETs with a whole-request
// time limit, the User-Agent "Veltrix/0.1", the system's root certificates,
// proxies taken from the environment (NO_PROXY honoured), redirects not
// followed and a capped answer body.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/result.hpp"

namespace vltx::drand::detail {

inline constexpr std::size_t kMaxBodySize = 64 * 1024;

struct HttpError {
  std::string text;  // what went wrong, without the address
  long status = 0;   // the server's status when it answered with one outside 2xx; else 0
  // The server answered (another status, a body past the cap): the request
  // reached it. False when no answer came (no connection, no name, a time
  // limit, a failed TLS handshake, a setting refused before any request).
  bool answered = false;
};

// Test seam: the request option named `refuse_option` (as error texts name
// it, "CURLOPT_PROTOCOLS_STR" say) is treated as refused by the library.
struct HttpClientHooks {
  std::string refuse_option;
};

class HttpClient {
 public:
  // Every option that guards a request (protocols, redirects, size cap, time
  // limits, no signals) must take: one the library refuses fails the request
  // with "настройка HTTP-клиента: {option}: {library's text}" before any
  // connection is made.
  explicit HttpClient(std::chrono::milliseconds timeout, HttpClientHooks hooks = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The body of a 2xx answer to GET `url`, at most kMaxBodySize bytes.
  // A status outside 2xx is an error carrying it, with the text "HTTP {status}".
  base::Result<std::string, HttpError> get(const std::string& url);

 private:
  void* handle_ = nullptr;  // the library's easy handle; its headers stay in the .cpp
  std::chrono::milliseconds timeout_;
  HttpClientHooks hooks_;
};

}  // namespace vltx::drand::detail
