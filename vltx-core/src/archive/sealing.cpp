// The sealing threads, the output thread and the hand-over of frames.
#include "archive/detail/sealing.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto/stream.hpp"

using vltx::base::Failure;
using vltx::base::SecretBytes;
using vltx::base::Status;

namespace vltx::archive::detail {

// Starts one output thread and then the sealing threads, with three more frames than sealing
// threads, so the caller can fill frames while others are sealed or written. If any start fails,
// every started thread is stopped and a single frame remains for the caller to seal and write
// itself.
SealingWriter::SealingWriter(base::Writer& out, const Keys& keys, unsigned threads, const StartThread& start)
    : out_(out),
      key_(SecretBytes::copy_of(keys.key)),
      prefix_(keys.nonce_prefix.begin(), keys.nonce_prefix.end()),
      aad_(keys.aad.begin(), keys.aad.end()),
      counter_(keys.first_chunk) {
  threads = std::max(threads, 1u);
  frames_.resize(threads + 3);
  bool started = threads_.start(start, "vltx-write", [this] { write_loop(); });
  for (unsigned i = 0; i < threads && started; ++i) started = threads_.start(start, "vltx-seal", [this] { seal_loop(); });
  if (!started) {
    // No threads to spare: the caller's writes do the work.
    stop_threads();
    frames_.resize(1);
  }
}

SealingWriter::~SealingWriter() { stop_threads(); }

void SealingWriter::stop_threads() { threads_.stop(mutex_, changed_, stopping_); }

// Sealing threads can finish out of order, so this loop only marks a frame Sealed; write order is
// kept by to_write_. After an error it still marks frames Sealed without sealing them, so the
// output thread can free them.
void SealingWriter::seal_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || closing_ || !to_seal_.empty(); });
    // On closing, a thread leaves only once to_seal_ is empty, so every queued frame is still
    // sealed.
    if (stopping_ || to_seal_.empty()) return;
    Frame& f = frames_[to_seal_.front()];
    to_seal_.pop_front();
    const bool failed = error_ || thrown_;
    lock.unlock();
    // The frame is this thread's until it is marked sealed.
    if (!failed) f.length = crypto::detail::seal_chunk(key_.span(), prefix_, aad_, f.number, f.last, f.bytes.span(), f.plain);
    lock.lock();
    f.state = State::Sealed;
    changed_.notify_all();
  }
}

SealingWriter::Outcome SealingWriter::emit(const Frame& f) {
  Outcome outcome;
  // A zero length means seal_chunk produced nothing for this frame, reported as an encryption
  // failure. The output is flushed only after the last chunk.
  if (f.length == 0) {
    outcome.error = Failure("ошибка шифрования");
    return outcome;
  }
  try {
    Status s = out_.write(f.bytes.span().first(f.length));
    if (s.ok() && f.last) s = out_.flush();
    if (!s.ok()) outcome.error = std::move(s).error();
  } catch (...) {
    outcome.thrown = std::current_exception();
  }
  return outcome;
}

void SealingWriter::record(Outcome outcome) {
  // Only the first error and the first exception are kept; later ones are dropped.
  if (outcome.error && !error_) error_ = std::move(outcome.error);
  if (outcome.thrown && !thrown_) thrown_ = outcome.thrown;
}

void SealingWriter::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The loop waits on the queue's head, not on any sealed frame, so chunks go out in submit
    // order. For example, if frame 5 is sealed before frame 4, frame 5 waits.
    changed_.wait(lock, [&] {
      return stopping_ || (closing_ && to_write_.empty()) ||
             (!to_write_.empty() && frames_[to_write_.front()].state == State::Sealed);
    });
    if (stopping_ || to_write_.empty()) break;
    Frame& f = frames_[to_write_.front()];
    to_write_.pop_front();
    const bool failed = error_ || thrown_;
    lock.unlock();
    // Written outside the lock: a sealed frame is this thread's alone until
    // it is marked free. After an error the frames are dropped.
    Outcome outcome;
    if (!failed) outcome = emit(f);
    lock.lock();
    record(std::move(outcome));
    f.plain = 0;
    f.length = 0;
    f.state = State::Free;
    changed_.notify_all();
  }
  // drain() waits on this flag. It is set only once closing has emptied to_write_, or on stopping.
  writing_done_ = true;
  changed_.notify_all();
}

Status SealingWriter::known_error(std::unique_lock<std::mutex>& lock) {
  // A stored exception outranks a stored error. The caller's lock is released before rethrowing.
  if (thrown_) {
    std::exception_ptr thrown = thrown_;
    lock.unlock();
    std::rethrow_exception(thrown);
  }
  if (error_) return *error_;
  return {};
}

Status SealingWriter::take_frame(std::unique_lock<std::mutex>& lock) {
  auto free_frame = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (frames_[i].state == State::Free) return i;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> found;
  // This wait bounds memory: a caller faster than the output blocks here until a frame is freed,
  // unless an error is already known.
  changed_.wait(lock, [&] { return (found = free_frame()) || error_ || thrown_; });
  VLTX_TRY(known_error(lock));
  Frame& f = frames_[*found];
  // Frame buffers are allocated on first use and then reused.
  if (f.bytes.size() == 0) f.bytes = SecretBytes(crypto::detail::kChunkFrameMax);
  f.state = State::Filling;
  f.plain = 0;
  current_ = *found;
  return {};
}

Status SealingWriter::submit(bool last) {
  Frame& f = frames_[*current_];
  if (counter_spent_) return Failure("архив слишком большой");
  f.number = counter_;
  f.last = last;
  // The counter never wraps. Starting at UINT32_MAX - 1, the first submit gets that number and the
  // second gets UINT32_MAX. That chunk is still queued, but then counter_spent_ makes this call,
  // and any later write, fail.
  if (counter_ == UINT32_MAX) {
    counter_spent_ = true;
  } else {
    ++counter_;
  }
  if (threads_.empty()) {
    // No threads: seal and write here, at once.
    f.length = crypto::detail::seal_chunk(key_.span(), prefix_, aad_, f.number, f.last, f.bytes.span(), f.plain);
    record(emit(f));
    f.plain = 0;
    if (thrown_) std::rethrow_exception(thrown_);
    if (error_) return *error_;
  } else {
    {
      std::lock_guard lock(mutex_);
      f.state = State::Queued;
      // The same index goes on both queues: sealing threads take it from one, and the output
      // thread uses the other to keep order.
      to_seal_.push_back(*current_);
      to_write_.push_back(*current_);
    }
    changed_.notify_all();
  }
  current_.reset();
  // The chunk numbered 2^32 - 1 is the last a payload can hold.
  if (counter_spent_) return Failure("архив слишком большой");
  return {};
}

Status SealingWriter::write(std::span<const std::uint8_t> src) {
  if (finished_) return Failure("запись после завершения");
  if (counter_spent_) return Failure("архив слишком большой");
  while (!src.empty()) {
    if (!current_) {
      if (threads_.empty()) {
        if (error_) return *error_;
        if (frames_[0].bytes.size() == 0) frames_[0].bytes = SecretBytes(crypto::detail::kChunkFrameMax);
        current_ = 0;
      } else {
        std::unique_lock lock(mutex_);
        VLTX_TRY(take_frame(lock));
      }
    } else if (!threads_.empty()) {
      // An error found since the last frame was taken stops the caller early.
      std::unique_lock lock(mutex_);
      VLTX_TRY(known_error(lock));
    }
    Frame& f = frames_[*current_];
    // The plaintext starts four bytes into the frame. A frame is submitted as soon as it holds
    // kChunkPlainSize bytes, so input of an exact multiple of that size leaves finish() to add an
    // empty final chunk.
    const std::size_t n = std::min(src.size(), crypto::kChunkPlainSize - f.plain);
    std::memcpy(f.bytes.data() + 4 + f.plain, src.data(), n);
    f.plain += n;
    src = src.subspan(n);
    if (f.plain == crypto::kChunkPlainSize) VLTX_TRY(submit(false));
  }
  return {};
}

// The partly filled current frame is not queued here. It stays for finish() to seal as the last
// chunk.
Status SealingWriter::drain() {
  if (threads_.empty()) {
    if (thrown_) std::rethrow_exception(thrown_);
    if (error_) return *error_;
    return {};
  }
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return writing_done_; });
  }
  stop_threads();
  std::unique_lock lock(mutex_);
  return known_error(lock);
}

Status SealingWriter::finish() {
  if (finished_) return Failure("запись после завершения");
  Status drained = drain();
  finished_ = true;
  if (!drained.ok()) {
    key_.clear();
    return drained;
  }
  // The threads are gone: the final chunk is sealed and written here.
  if (!current_) {
    current_ = 0;
    if (frames_[0].bytes.size() == 0) frames_[0].bytes = SecretBytes(crypto::detail::kChunkFrameMax);
    frames_[0].plain = 0;
  }
  Status s = submit(true);
  // The key is cleared whether the final submit succeeds or fails.
  key_.clear();
  return s;
}

}  // namespace vltx::archive::detail
