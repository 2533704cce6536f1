#include "drand/detail/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>

#include "platform/library.hpp"

namespace vltx::drand::detail {
namespace {

constexpr const char* kUserAgent = "Veltrix/0.1";
constexpr const char* kCurlLibrary = "libcurl.so.4";

// libcurl is opened at the first request instead of being linked: the
// library and the thirty-odd it loads in turn (TLS, Kerberos, LDAP, SSH...)
// would otherwise be mapped and relocated at every start of the programs,
// whose runs mostly never go online. Its headers still give the types, and
// each function is called through the address found in the library.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  std::string failure;  // why no request can be made; empty when ready
};

template <class F>
bool find_function(const platform::SharedLibrary& library, F& function, const char* name, std::string& missing) {
  function = reinterpret_cast<F>(library.find(name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

// Opened once per process; curl_global_init is not safe to race with itself
// or with handles being made on other threads, so it runs exactly once here,
// before the first handle.
const Curl& curl() {
  static const Curl ready = [] {
    Curl c;
    base::Result<platform::SharedLibrary> library = platform::SharedLibrary::open(kCurlLibrary);
    if (!library) {
      c.failure = library.error().text();
      return c;
    }
    std::string missing;
    find_function(*library, c.global_init, "curl_global_init", missing);
    find_function(*library, c.easy_init, "curl_easy_init", missing);
    find_function(*library, c.easy_cleanup, "curl_easy_cleanup", missing);
    find_function(*library, c.easy_setopt, "curl_easy_setopt", missing);
    find_function(*library, c.easy_perform, "curl_easy_perform", missing);
    find_function(*library, c.easy_getinfo, "curl_easy_getinfo", missing);
    find_function(*library, c.easy_strerror, "curl_easy_strerror", missing);
    if (!missing.empty()) {
      c.failure = std::string(kCurlLibrary) + ": нет функции " + missing;
      return c;
    }
    const CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) c.failure = std::string(kCurlLibrary) + ": " + c.easy_strerror(rc);
    return c;
  }();
  return ready;
}

struct Sink {
  std::string body;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (n > kMaxBodySize - sink->body.size()) {
    sink->too_large = true;
    return 0;  // makes the transfer fail with a write error
  }
  sink->body.append(data, n);
  return n;
}

std::string too_large_text() { return "ответ длиннее " + std::to_string(kMaxBodySize) + " байт"; }

}  // namespace

// To libcurl a zero limit means none at all; every request here has one.
HttpClient::HttpClient(std::chrono::milliseconds timeout, HttpClientHooks hooks)
    : timeout_(std::max(timeout, std::chrono::milliseconds(1))), hooks_(std::move(hooks)) {
  if (curl().failure.empty()) handle_ = curl().easy_init();
}

HttpClient::~HttpClient() {
  if (handle_ != nullptr) curl().easy_cleanup(static_cast<CURL*>(handle_));
}

base::Result<std::string, HttpError> HttpClient::get(const std::string& url) {
  const Curl& lib = drand::detail::curl();
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) {
    return HttpError{lib.failure.empty() ? "HTTP-клиент не создан" : "HTTP-клиент не создан: " + lib.failure, 0};
  }

  Sink sink;
  char detail[CURL_ERROR_SIZE] = {};
  // The first option the library refuses, by name; the request is not made.
  std::string refused;
  CURLcode set_rc = CURLE_OK;
  auto set = [&](const char* name, CURLoption option, auto value) {
    if (set_rc != CURLE_OK) return;
    set_rc = hooks_.refuse_option == name ? CURLE_UNKNOWN_OPTION : lib.easy_setopt(curl, option, value);
    if (set_rc != CURLE_OK) refused = name;
  };
  // The handle is reused for the relays of one fetch; only per-request
  // settings change between them.
  set("CURLOPT_URL", CURLOPT_URL, url.c_str());
  set("CURLOPT_HTTPGET", CURLOPT_HTTPGET, 1L);
  set("CURLOPT_USERAGENT", CURLOPT_USERAGENT, kUserAgent);
  set("CURLOPT_TIMEOUT_MS", CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  // No signals: timeouts must not rely on SIGALRM, which is process-wide.
  set("CURLOPT_NOSIGNAL", CURLOPT_NOSIGNAL, 1L);
  // A relay base names an HTTP(S) host; nothing else (file:, ftp:, ...) is
  // fetched, whatever the relay list or a redirect says.
  set("CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, "http,https");
  set("CURLOPT_FOLLOWLOCATION", CURLOPT_FOLLOWLOCATION, 0L);
  // Stop at the headers of an error status instead of reading its body.
  set("CURLOPT_FAILONERROR", CURLOPT_FAILONERROR, 1L);
  // Refuse a declared length above the cap before any body is read; the
  // write callback catches bodies without a declared length.
  set("CURLOPT_MAXFILESIZE_LARGE", CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodySize));
  set("CURLOPT_WRITEFUNCTION", CURLOPT_WRITEFUNCTION, write_body);
  set("CURLOPT_WRITEDATA", CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  set("CURLOPT_ERRORBUFFER", CURLOPT_ERRORBUFFER, detail);
  if (set_rc != CURLE_OK) {
    // Nothing of this call may stay on the handle for the next one.
    (void)lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    (void)lib.easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    return HttpError{"настройка HTTP-клиента: " + refused + ": " + lib.easy_strerror(set_rc), 0};
  }

  CURLcode rc = lib.easy_perform(curl);
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && (status < 200 || status > 299))) {
    return HttpError{"HTTP " + std::to_string(status), status, true};
  }
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return HttpError{too_large_text(), 0, true};
  if (rc != CURLE_OK) {
    std::string text = detail[0] != '\0' ? std::string(detail) : std::string(lib.easy_strerror(rc));
    return HttpError{std::move(text), 0};
  }
  return std::move(sink.body);
}

}  // namespace vltx::drand::detail
