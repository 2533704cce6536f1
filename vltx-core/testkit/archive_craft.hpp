// Real archive files around crafted payloads, for tests that need no time
// lock: the header is valid but its `tlock` value is a stand-in, so such an
// archive opens only through the OpenedArchive handed back here (with the
// known key), never through open_archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.hpp"

namespace vltx::testkit {

// The payload key of every sealed archive.
base::SecretBytes seal_key();

// A valid header for a sealed archive (fresh salt and nonce prefix, the key
// check of seal_key(), quicknet round 1).
format::Header seal_header();

// Writes `tar` as an archive at `path` (compressed in one frame, sealed with
// seal_key() behind seal_header()) and returns it opened. Throws on I/O
// errors (test code).
archive::OpenedArchive seal_archive(const std::filesystem::path& path, std::string_view tar);

// The same behind the header JSON given byte for byte (made from
// seal_header(), in whatever spelling the test needs).
archive::OpenedArchive seal_archive_with_json(const std::filesystem::path& path, std::string_view tar, const base::Bytes& json);

// The same with the raw bytes `payload_plain` sealed as they are (no
// compression): for damaged or foreign frames.
archive::OpenedArchive seal_raw_payload(const std::filesystem::path& path, std::string_view payload_plain);

// A second OpenedArchive of the same file, read afresh from the disk with
// the known key (what a fresh open would give).
archive::OpenedArchive reopen_sealed(const std::filesystem::path& path);

// Rewrites the header of the archive at `path` to name the test chain
// (tlock/test_chain.hpp), with a time lock of that chain for the same round:
// header and lock agree, as in an archive made on another drand network.
// The share locked is a stand-in, so only a refusal of the network means
// anything. Throws on I/O errors (test code).
void relock_to_test_chain(const std::filesystem::path& path);

}  // namespace vltx::testkit
