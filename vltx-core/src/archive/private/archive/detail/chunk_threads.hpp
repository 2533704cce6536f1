// What the stages that seal or open chunks on threads of their own share:
// the keys a chunk needs and the group of named threads that does the work.
// Internal to the archive room.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread.hpp"

namespace vltx::archive::detail {

using StartThread = std::function<std::thread(std::function<void()>)>;

// Borrowed for the constructor only: the stages keep copies.
struct ChunkKeys {
  std::span<const std::uint8_t> key;           // 32 bytes
  std::span<const std::uint8_t> nonce_prefix;  // 19 bytes
  std::span<const std::uint8_t> aad;           // the header hash
  std::uint32_t first_chunk = 0;               // tests start near the limit
};

// Threads that run loops waiting on one mutex and condition; stop() asks
// them to end through `stopping` and joins them.
class ChunkThreads {
 public:
  // Starts one thread running `body` under `name` (at most 15 bytes); false
  // when the system (or the test seam `start`) refuses.
  bool start(const StartThread& start, const char* name, std::function<void()> body) {
    std::function<void()> named = [name, body = std::move(body)] {
      platform::name_this_thread(name);
      body();
    };
    try {
      threads_.push_back(start ? start(std::move(named)) : std::thread(std::move(named)));
    } catch (const std::system_error&) {
      return false;
    }
    if (threads_.back().joinable()) return true;
    threads_.pop_back();
    return false;
  }

  // Sets `stopping` under the lock, wakes the loops, joins them and clears
  // `stopping` again for a later start.
  void stop(std::mutex& mutex, std::condition_variable& changed, bool& stopping) {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
    stopping = false;
  }

  bool empty() const { return threads_.empty(); }
  std::size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace vltx::archive::detail
