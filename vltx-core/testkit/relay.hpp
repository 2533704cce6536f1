// A drand relay on the loopback interface, for tests that must not touch the
// network.
//
// It speaks just enough HTTP/1.1 for the drand client: one request per
// connection, answered and closed. It serves
//   GET /{chain hash}/public/{round}   the beacon of that round, 404 if unknown
//   GET /{chain hash}/public/latest    the beacon of the highest round held
// from a table of beacons (by default the real quicknet beacons of the test
// vectors), as the real relays do: {"round":..,"randomness":..,"signature":..}.
// The chain hash in the path is compared without regard to letter case;
// another chain, or any other path, is 404. Requests in absolute form (as a
// client sends them to a proxy) are served the same way.
//
// A behaviour, settable at any time, makes the relay misbehave the way a real
// relay or network might. Every request is recorded.
//
// The server runs on its own thread from construction until stop() or
// destruction. Errors in setting it up throw (this is test code).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vltx::testkit {

struct RelayBeacon {
  std::uint64_t round = 0;
  std::string signature;   // hex, as served
  std::string randomness;  // hex, as served
};

// The real quicknet beacons of testdata/tlock-vectors.json.
std::vector<RelayBeacon> default_relay_beacons();

enum class RelayBehaviour {
  Serve,               // the table: a known round's beacon, 404 for others
  NotFound,            // 404 for every request
  TooEarly,            // 425 for every request
  ServerError,         // 500 for every request
  Redirect,            // 302 to the same address on this relay
  OtherRound,          // the asked beacon with its round number plus one
  BadHex,              // a signature with a character that is not a hex digit
  ShortSignature,      // a signature of 47 bytes
  ForgedSignature,     // a well-formed signature that belongs to another round
  PaddedSignature,     // the signature with white space around it
  UpperCaseSignature,  // the signature in upper-case hex
  MalformedJson,       // an answer cut off in the middle of the record
  OversizedBody,       // a valid beacon padded past 64 KiB by an extra key, length declared
  OversizedStream,     // the same without a declared length (ended by closing)
  Hang,                // accept the connection and never answer (until stopped)
};

// Names for command lines: "serve", "404", "425", "500", "302", "other-round",
// "bad-hex", "short-signature", "forged-signature", "padded-signature",
// "upper-case-signature", "malformed-json", "oversized-body",
// "oversized-stream", "hang".
std::optional<RelayBehaviour> relay_behaviour_from_name(std::string_view name);

struct RelayRequest {
  std::string method;
  std::string target;  // as sent: origin form "/..." or absolute form "http://host/..."
  std::string user_agent;
};

class LoopbackRelay {
 public:
  explicit LoopbackRelay(std::vector<RelayBeacon> beacons = default_relay_beacons());
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  // "http://127.0.0.1:{port}", without a trailing "/".
  const std::string& base() const;
  std::uint16_t port() const;

  void set_behaviour(RelayBehaviour behaviour);
  // The chain served; quicknet's hash by default.
  void set_chain_hash(std::string chain_hash);
  std::vector<RelayRequest> requests() const;

  // Stops serving, closing every connection (hanging ones included). Idempotent.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port that refuses every connection: a socket bound to it but
// not listening, held for the object's life so no other test can take it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:{port}".
  const std::string& base() const { return base_; }

 private:
  int fd_ = -1;
  std::string base_;
};

}  // namespace vltx::testkit
