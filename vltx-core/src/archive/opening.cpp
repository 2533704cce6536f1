// The reading thread, the opening threads and the hand-over to the caller.
#include "archive/detail/opening.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/detail/guard.hpp"
#include "crypto/stream.hpp"

namespace vltx::archive::detail {
namespace {

// Every fault of the sealed stream itself is damage to the archive.
base::Failure invalid(const char* text) { return base::Failure::corruption(text); }

}  // namespace

OpeningReader::OpeningReader(base::Reader& source, const Keys& keys, unsigned threads, const StartThread& start)
    : source_(source),
      key_(base::SecretBytes::copy_of(keys.key)),
      prefix_(keys.nonce_prefix.begin(), keys.nonce_prefix.end()),
      aad_(keys.aad.begin(), keys.aad.end()),
      counter_(keys.first_chunk) {
  threads = std::max(threads, 1u);
  frames_.resize(threads + kFramesAhead);
  free_frames_ = frames_.size();
  // The openers first: when one cannot start, nothing has been read yet and
  // the caller's reads take over from the start.
  bool started = true;
  for (unsigned i = 0; i < threads && started; ++i) started = threads_.start(start, "vltx-open", [this] { open_loop(); });
  if (started) started = threads_.start(start, "vltx-read", [this] { read_loop(); });
  if (!started) {
    stop_threads();
    frames_.resize(2);
  }
}

OpeningReader::~OpeningReader() { stop_threads(); }

void OpeningReader::stop_threads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reader_wakes_.notify_all();
  threads_.stop(mutex_, opener_wakes_, stopping_);
}

OpeningReader::Item OpeningReader::read_item(std::size_t index) {
  Frame& f = frames_[index];
  if (counter_spent_) return Item{std::nullopt, invalid("архив повреждён (слишком много блоков)"), false};
  std::uint8_t field[4];
  auto got = base::read_up_to(source_, field);
  if (!got.ok()) return Item{std::nullopt, std::move(got).error(), false};
  // Running out here, even exactly at a chunk boundary, is the end of the
  // source; whether that was too early is the caller's to say.
  if (*got == 0) return Item{};
  if (*got < 4) return Item{std::nullopt, invalid("архив обрезан"), true};
  const auto n = crypto::detail::chunk_length(std::span<const std::uint8_t, 4>(field, 4));
  if (!n) return Item{std::nullopt, invalid("архив повреждён (размер блока)"), true};
  f.sealed.resize(*n);
  got = base::read_up_to(source_, f.sealed);
  if (!got.ok()) return Item{std::nullopt, std::move(got).error(), true};
  if (*got < *n) return Item{std::nullopt, invalid("архив обрезан"), true};
  f.number = counter_;
  if (counter_ == UINT32_MAX) {
    counter_spent_ = true;
  } else {
    ++counter_;
  }
  return Item{index, std::nullopt, true};
}

void OpeningReader::open_frame(Frame& f) {
  if (f.plain.size() == 0) f.plain = base::SecretBytes(crypto::kChunkPlainSize);
  const std::size_t n = f.sealed.size() - crypto::kChunkTagSize;
  switch (crypto::detail::open_chunk(key_.span(), prefix_, aad_, f.number, f.sealed, f.plain.span().first(n))) {
    case crypto::detail::Opened::Failed: f.opened = Frame::Result::Failed; break;
    case crypto::detail::Opened::Chunk: f.opened = Frame::Result::Chunk; break;
    case crypto::detail::Opened::Final: f.opened = Frame::Result::Final; break;
  }
}

std::optional<std::size_t> OpeningReader::read_next(std::unique_lock<std::mutex>& lock, bool by_caller) {
  std::size_t free = 0;
  while (frames_[free].state != State::Free) ++free;
  // Marked taken while the lock is let go; no one else reads meanwhile.
  frames_[free].state = State::Reading;
  --free_frames_;
  reading_ = true;
  lock.unlock();
  Item item;
  try {
    item = read_item(free);
  } catch (...) {
    // A throwing source ends the stream like a failing one.
    item = Item{std::nullopt, current_exception_failure(), false};
  }
  lock.lock();
  reading_ = false;
  bool wake_openers = false;
  if (!item.frame) {
    frames_[free].state = State::Free;
    ++free_frames_;
    reading_ended_ = true;
  } else {
    frames_[free].state = State::Read;
    if (!by_caller) {
      to_open_.push_back(free);
      wake_openers = idle_openers_ > 0;
    }
  }
  const std::optional<std::size_t> frame = item.frame;
  items_.push_back(std::move(item));
  const bool ended = reading_ended_;
  const bool wake_caller = caller_waits_for_ && !*caller_waits_for_;
  const bool wake_reader = reader_waits_ && free_frames_ >= refill();
  // Woken with the lock let go, so that they do not wake only to wait for it.
  lock.unlock();
  if (ended) {
    opener_wakes_.notify_all();
  } else if (wake_openers) {
    opener_wakes_.notify_one();
  }
  if (wake_caller) caller_wakes_.notify_one();
  if (wake_reader) reader_wakes_.notify_one();
  lock.lock();
  return frame;
}

void OpeningReader::open_taken(std::unique_lock<std::mutex>& lock, std::size_t index) {
  Frame& f = frames_[index];
  f.state = State::Opening;
  lock.unlock();
  open_frame(f);
  lock.lock();
  f.state = State::Opened;
  if (caller_waits_for_ && *caller_waits_for_ == index) {
    lock.unlock();
    caller_wakes_.notify_one();
    lock.lock();
  }
}

void OpeningReader::read_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_ || reading_ended_) return;
    if (reading_ || free_frames_ == 0) {
      // Woken once several frames are free, not for every one: the file is
      // read in runs of chunks, one wake-up each.
      reader_waits_ = true;
      reader_wakes_.wait(lock, [&] { return stopping_ || reading_ended_ || (!reading_ && free_frames_ >= refill()); });
      reader_waits_ = false;
      continue;
    }
    read_next(lock, false);
  }
}

void OpeningReader::open_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (to_open_.empty() && !stopping_ && !reading_ended_) {
      ++idle_openers_;
      opener_wakes_.wait(lock, [&] { return stopping_ || !to_open_.empty() || reading_ended_; });
      --idle_openers_;
    }
    if (stopping_ || to_open_.empty()) return;
    const std::size_t index = to_open_.front();
    to_open_.pop_front();
    open_taken(lock, index);
  }
}

OpeningReader::Item OpeningReader::next_item() {
  if (threads_.empty()) {
    // The caller reads and opens, in the frame it does not hold.
    Item item = read_item(current_ && *current_ == 0 ? 1 : 0);
    if (item.frame) open_frame(frames_[*item.frame]);
    return item;
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<std::size_t> waits_for;
    if (!items_.empty()) {
      const std::optional<std::size_t> front = items_.front().frame;
      if (!front || frames_[*front].state == State::Opened) break;
      if (frames_[*front].state == State::Read) {
        // Read and not yet taken: opened here rather than waited for.
        to_open_.erase(std::find(to_open_.begin(), to_open_.end(), *front));
        open_taken(lock, *front);
        continue;
      }
      // Being opened by a thread that is at it (and may have been put
      // aside on a busy machine): the next chunks are opened here meanwhile.
      if (!to_open_.empty()) {
        const std::size_t next = to_open_.front();
        to_open_.pop_front();
        open_taken(lock, next);
        continue;
      }
      waits_for = front;
    } else if (!reading_) {
      // Nothing read, nobody reading: read (and open) here rather than
      // wait. The caller holds no frame now, so one is free.
      if (const std::optional<std::size_t> frame = read_next(lock, true)) open_taken(lock, *frame);
      continue;
    }
    caller_waits_for_ = waits_for;
    caller_wakes_.wait(lock);
    caller_waits_for_.reset();
  }
  Item item = std::move(items_.front());
  items_.pop_front();
  return item;
}

void OpeningReader::release_current() {
  if (!current_) return;
  Frame& f = frames_[*current_];
  current_.reset();
  if (threads_.empty()) return;
  bool wake_reader = false;
  {
    std::lock_guard lock(mutex_);
    f.state = State::Free;
    ++free_frames_;
    wake_reader = reader_waits_ && free_frames_ >= refill();
  }
  if (wake_reader) reader_wakes_.notify_one();
}

base::Result<std::size_t> OpeningReader::fail(base::Failure f) {
  release_current();
  failed_ = f;
  // The openers may be using the key until they are joined.
  stop_threads();
  key_.clear();
  return f;
}

base::Result<std::size_t> OpeningReader::read(std::span<std::uint8_t> dst) {
  if (failed_) return *failed_;
  if (dst.empty()) return std::size_t{0};
  // An empty chunk delivers nothing, so go on until bytes or the end come.
  while (!current_ || pos_ == length_) {
    release_current();
    if (finished_) return std::size_t{0};
    Item item = next_item();
    if (!item.frame) {
      // Every payload ends with a final chunk.
      if (!item.fault) return fail(invalid("архив обрезан"));
      return fail(std::move(*item.fault));
    }
    current_ = item.frame;
    const Frame& f = frames_[*current_];
    if (f.opened == Frame::Result::Failed) {
      return fail(base::Failure::tag_mismatch("архив повреждён или ключ неверен (проверка целостности не пройдена)"));
    }
    if (f.number == UINT32_MAX) return fail(invalid("архив повреждён (слишком много блоков)"));
    pos_ = 0;
    length_ = f.sealed.size() - crypto::kChunkTagSize;
    if (f.opened == Frame::Result::Final) {
      finished_ = true;
      // Nothing may follow the final chunk, not even one byte.
      Item after = next_item();
      if (after.frame || after.bytes_seen) return fail(invalid("лишние данные после конца архива"));
      if (after.fault) return fail(std::move(*after.fault));
      stop_threads();
      key_.clear();
    }
  }
  const std::size_t n = std::min(dst.size(), length_ - pos_);
  std::memcpy(dst.data(), frames_[*current_].plain.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace vltx::archive::detail
