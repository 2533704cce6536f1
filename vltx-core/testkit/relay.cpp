/*
 * Serves the relay's requests from one background thread. The constructor binds a listening socket
 * on a loopback port the system picks and starts State::run, which accepts connections one at a
 * time. For each connection, serve reads the request head, records the request, and writes the
 * answer that respond builds from the current behaviour and beacon table. Hang connections are
 * instead kept open in held. stop writes a byte to the wake pipe, which ends both the accept loop
 * and any request read in progress, then joins the thread. Behaviour, chain hash, beacons and the
 * request log are shared with the test thread under State::mu.
 */
#include "relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testkit.hpp"
#include "wait.hpp"

namespace vltx::testkit {
namespace {

// Checked before each read, so a head can pass this by up to one 4096-byte read before it is
// refused.
constexpr std::size_t kMaxRequestSize = 16 * 1024;
// A client that connected but sends nothing holds the relay up to this long;
// a test's own client always sends at once.
constexpr int kRequestTimeoutMs = static_cast<int>(kCeiling.count());

// errno's number is appended, so this must be called right after the failing call, before anything
// else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("loopback relay: " + what + ": " + std::to_string(errno));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int loopback_socket(std::uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the system picks a free port
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) fail("getsockname");
  *port = ntohs(addr.sin_port);
  return fd;
}

// MSG_NOSIGNAL makes a send to a client that already closed fail with an error instead of raising
// SIGPIPE.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away: nothing to do about it
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Gives the phrase for the status line and for status_only bodies; any code not listed gets
// "Unknown".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 425: return "Too Early";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

// declare_length adds Content-Length, hang parks the connection without any answer, and a
// non-empty location adds a Location header.
struct Response {
  int status = 200;
  std::string body;
  bool declare_length = true;
  bool hang = false;
  std::string location;
};

// For example, 404 gives the body "Not Found\n", which is 10 bytes.
Response status_only(int status) { return {status, std::string(reason(status)) + "\n"}; }

// `extra` goes just before the closing brace, so it must begin with a comma, as the padding in
// respond does.
std::string beacon_json(std::uint64_t round, std::string_view randomness, std::string_view signature_value,
                        std::string_view extra = {}) {
  // `signature_value` is the JSON value as written, quotes included.
  return "{\"round\":" + std::to_string(round) + ",\"randomness\":\"" + std::string(randomness) +
         "\",\"signature\":" + std::string(signature_value) + std::string(extra) + "}";
}

std::string json_string(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

std::vector<RelayBeacon> default_relay_beacons() {
  std::vector<RelayBeacon> out;
  for (const auto& b : tlock_vectors().at("quicknet_beacons")) {
    out.push_back({b.at("round").get<std::uint64_t>(), b.at("signature").get<std::string>(),
                   b.at("randomness").get<std::string>()});
  }
  return out;
}

// Matching is exact and case-sensitive, so "Serve" gives nullopt.
std::optional<RelayBehaviour> relay_behaviour_from_name(std::string_view name) {
  static const std::pair<std::string_view, RelayBehaviour> kNames[] = {
      {"serve", RelayBehaviour::Serve},
      {"404", RelayBehaviour::NotFound},
      {"425", RelayBehaviour::TooEarly},
      {"500", RelayBehaviour::ServerError},
      {"302", RelayBehaviour::Redirect},
      {"other-round", RelayBehaviour::OtherRound},
      {"bad-hex", RelayBehaviour::BadHex},
      {"short-signature", RelayBehaviour::ShortSignature},
      {"forged-signature", RelayBehaviour::ForgedSignature},
      {"padded-signature", RelayBehaviour::PaddedSignature},
      {"upper-case-signature", RelayBehaviour::UpperCaseSignature},
      {"malformed-json", RelayBehaviour::MalformedJson},
      {"oversized-body", RelayBehaviour::OversizedBody},
      {"oversized-stream", RelayBehaviour::OversizedStream},
      {"hang", RelayBehaviour::Hang},
  };
  for (const auto& [n, b] : kNames) {
    if (n == name) return b;
  }
  return std::nullopt;
}

struct LoopbackRelay::State {
  int listen_fd = -1;
  // Nothing ever reads the byte that stop writes, so the read end stays readable and every later
  // poll on it returns at once until the thread ends.
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  std::string base;
  std::thread thread;
  std::vector<int> held;  // hanging connections; the server thread's own

  mutable std::mutex mu;  // guards the fields below
  RelayBehaviour behaviour = RelayBehaviour::Serve;
  std::string chain_hash;
  std::vector<RelayBeacon> beacons;
  std::vector<RelayRequest> requests;

  void run();
  void serve(int fd);
  bool read_request(int fd, std::string* head);
  Response respond(const std::string& target);
};

LoopbackRelay::LoopbackRelay(std::vector<RelayBeacon> beacons) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.beacons = std::move(beacons);
  s.chain_hash = tlock_vectors().at("chain").at("chain_hash").get<std::string>();
  s.listen_fd = loopback_socket(&s.port);
  // While one request is being served, connections that arrive meanwhile wait in a backlog of up
  // to 64.
  if (::listen(s.listen_fd, 64) != 0) fail("listen");
  if (::pipe2(s.wake, O_CLOEXEC) != 0) fail("pipe");
  s.base = "http://127.0.0.1:" + std::to_string(s.port);
  // The thread holds a reference to the State; this is sound because the destructor's stop joins
  // the thread before state_ is freed.
  s.thread = std::thread([&s] { s.run(); });
}

LoopbackRelay::~LoopbackRelay() { stop(); }

const std::string& LoopbackRelay::base() const { return state_->base; }
std::uint16_t LoopbackRelay::port() const { return state_->port; }

void LoopbackRelay::set_behaviour(RelayBehaviour behaviour) {
  std::lock_guard lock(state_->mu);
  state_->behaviour = behaviour;
}

void LoopbackRelay::set_chain_hash(std::string chain_hash) {
  std::lock_guard lock(state_->mu);
  state_->chain_hash = std::move(chain_hash);
}

std::vector<RelayRequest> LoopbackRelay::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

void LoopbackRelay::stop() {
  State& s = *state_;
  // After the first join the thread is no longer joinable, so a second call, and the destructor's
  // call, return here.
  if (!s.thread.joinable()) return;
  char one = 1;
  while (::write(s.wake[1], &one, 1) < 0 && errno == EINTR) {
  }
  // Joining before the closes means the thread never polls a closed descriptor.
  s.thread.join();
  ::close(s.listen_fd);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
}

void LoopbackRelay::State::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake pipe is tested before the listening socket, so stop ends the loop even while
    // connections are waiting.
    if (n < 0 || (fds[1].revents & POLLIN) != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
  }
  // Parked connections are closed only here, so a client held by Hang sees the connection end when
  // the relay stops.
  for (int fd : held) ::close(fd);
  held.clear();
}

// Reads up to the blank line that ends the request head. False when the
// client sends too much, too slowly, or goes away, or the relay stops.
bool LoopbackRelay::State::read_request(int fd, std::string* head) {
  char buf[4096];
  while (head->find("\r\n\r\n") == std::string::npos) {
    if (head->size() > kMaxRequestSize) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int n = ::poll(fds, 2, kRequestTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    // A timeout (n == 0), a poll failure and a wake byte all end the read as a failure.
    if (n <= 0 || (fds[1].revents & POLLIN) != 0) return false;
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    head->append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

void LoopbackRelay::State::serve(int fd) {
  std::string head;
  if (!read_request(fd, &head)) {
    ::close(fd);
    return;
  }
  RelayRequest request;
  // A "\r\n" is certain to be found here, because read_request only succeeds after finding
  // "\r\n\r\n".
  std::size_t line_end = head.find("\r\n");
  std::string_view line(head.data(), line_end);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // From "GET /x HTTP/1.1" only "GET" and "/x" are kept; with fewer than two spaces, both fields
  // stay empty.
  if (sp2 != std::string_view::npos) {
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  }
  std::size_t pos = line_end + 2;
  // Walks the header lines up to the blank one. The User-Agent name matches in any letter case,
  // leading spaces are stripped from its value, and a later one replaces an earlier one.
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string_view header(head.data() + pos, end - pos);
    std::size_t colon = header.find(':');
    if (colon != std::string_view::npos && lower(header.substr(0, colon)) == "user-agent") {
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.user_agent = std::string(value);
    }
    pos = end + 2;
  }
  {
    // Recording comes before responding, so requests() also lists requests that were refused or
    // left hanging.
    std::lock_guard lock(mu);
    requests.push_back(request);
  }

  // Only GET reaches the behaviour; any other method, and a request line that could not be parsed,
  // gets 404.
  Response r = request.method == "GET" ? respond(request.target) : status_only(404);
  if (r.hang) {
    held.push_back(fd);
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) +
                    "\r\nContent-Type: " + (r.status == 200 ? "application/json" : "text/plain") +
                    "\r\nConnection: close\r\n";
  if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
  // Without Content-Length, the client learns where the body ends only from the shutdown and close
  // that follow; OversizedStream depends on this.
  if (r.declare_length) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "\r\n";
  out += r.body;
  send_all(fd, out);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// The lock is held for the whole call, so behaviour, chain hash and beacons are read as one
// consistent set.
Response LoopbackRelay::State::respond(const std::string& raw_target) {
  std::lock_guard lock(mu);
  switch (behaviour) {
    case RelayBehaviour::NotFound: return status_only(404);
    case RelayBehaviour::TooEarly: return status_only(425);
    case RelayBehaviour::ServerError: return status_only(500);
    // The cut falls inside the signature string and Content-Length matches it, so the HTTP body is
    // complete and only the JSON is broken.
    case RelayBehaviour::MalformedJson: return {200, "{\"round\":42,\"signature\":\"95a9"};
    // Status 0 is never sent, because serve parks the connection before it builds a status line.
    case RelayBehaviour::Hang: return {0, {}, true, true};
    case RelayBehaviour::Redirect: {
      Response r = status_only(302);
      r.location = base + raw_target;
      return r;
    }
    default: break;
  }

  // A proxy gets the whole address; the relay answers for the path.
  std::string_view target = raw_target;
  // In absolute form, the scheme and everything up to the first slash after the host are dropped,
  // leaving the path; a host with no path after it becomes "/".
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.starts_with(scheme)) {
      target.remove_prefix(scheme.size());
      std::size_t slash = target.find('/');
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
  }
  target = target.substr(0, target.find('?'));
  const std::string prefix = "/" + lower(chain_hash) + "/public/";
  // At least one character must follow "/{hash}/public/". Both sides are lower-cased, so the hash
  // matches in any letter case; the query was already cut off.
  if (target.size() <= prefix.size() || lower(target.substr(0, prefix.size())) != prefix) return status_only(404);
  std::string_view which = target.substr(prefix.size());

  if (beacons.empty()) return status_only(404);
  std::size_t index = 0;
  if (which == "latest") {
    // The highest round wins; among equal rounds, the earlier entry in the table is kept.
    for (std::size_t i = 1; i < beacons.size(); ++i) {
      if (beacons[i].round > beacons[index].round) index = i;
    }
  } else {
    // Only 1 to 20 decimal digits count as a round; a sign, hex or anything else gives 404.
    if (which.empty() || which.size() > 20 ||
        !std::all_of(which.begin(), which.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return status_only(404);
    }
    std::uint64_t round = std::stoull(std::string(which));
    auto it = std::find_if(beacons.begin(), beacons.end(), [&](const RelayBeacon& b) { return b.round == round; });
    if (it == beacons.end()) return status_only(404);
    index = static_cast<std::size_t>(it - beacons.begin());
  }
  const RelayBeacon& b = beacons[index];
  // The signature is copied, so the misbehaviours below never change the table.
  std::string sig = b.signature;

  switch (behaviour) {
    case RelayBehaviour::OtherRound:
      // Asking for round 7 returns round 7's randomness and signature, but labelled as round 8.
      return {200, beacon_json(b.round + 1, b.randomness, json_string(sig))};
    case RelayBehaviour::BadHex:
      sig[10] = 'g';
      return {200, beacon_json(b.round, b.randomness, json_string(sig))};
    case RelayBehaviour::ShortSignature:
      return {200, beacon_json(b.round, b.randomness, json_string(sig.substr(0, sig.size() - 2)))};
    case RelayBehaviour::ForgedSignature:
      // Another round's real signature: a valid point, wrong for this round.
      if (beacons.size() > 1) {
        // With three beacons, asking for the one at index 2 serves index 0's signature, because
        // the index wraps around.
        sig = beacons[(index + 1) % beacons.size()].signature;
      } else {
        sig.back() = sig.back() == '0' ? '1' : '0';
      }
      return {200, beacon_json(b.round, b.randomness, json_string(sig))};
    case RelayBehaviour::PaddedSignature:
      // The JSON escapes decode to a space, a tab and a no-break space before the hex, and a
      // carriage return, a line feed and a space after it.
      return {200, beacon_json(b.round, b.randomness, "\" \\t\\u00a0" + sig + "\\r\\n \"")};
    case RelayBehaviour::UpperCaseSignature:
      for (char& c : sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return {200, beacon_json(b.round, b.randomness, json_string(sig))};
    case RelayBehaviour::OversizedBody:
    case RelayBehaviour::OversizedStream: {
      // 70 KiB of 'x' under an extra key pushes the body past 64 KiB while the beacon's own fields
      // stay valid.
      std::string padding = ",\"padding\":\"" + std::string(70 * 1024, 'x') + "\"";
      Response r{200, beacon_json(b.round, b.randomness, json_string(sig), padding)};
      r.declare_length = behaviour == RelayBehaviour::OversizedBody;
      return r;
    }
    default:
      return {200, beacon_json(b.round, b.randomness, json_string(sig))};
  }
}

// The socket is bound but never listened on, so connections to this port are refused for as long
// as the object holds it.
RefusingPort::RefusingPort() {
  std::uint16_t port = 0;
  fd_ = loopback_socket(&port);
  base_ = "http://127.0.0.1:" + std::to_string(port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vltx::testkit
