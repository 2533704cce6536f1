// Errors as values.
//
// `Failure` is the core's general error: a cause (a text, or an I/O error with
// its kind) plus a chain of context texts that each layer adds on its way up.
// It renders plainly (the outermost text only) or in full (every text from the
// outermost to the innermost, joined by ": "). A failure made where the user
// asked to stop carries the cancellation mark, which contexts keep: callers
// tell a cancel from an error by that mark, never by the words of its text.
// Likewise a failure made where an integrity check of an archive failed (an
// unauthenticated chunk, a bad compressed frame, a malformed tar stream, a
// cut-off or damaged header) carries the damage mark, kept through contexts;
// an unauthenticated chunk carries its own mark besides, since with a key
// nobody checked it may also mean a wrong key.
//
// `Result<T, E>` holds either a value or an error; it is [[nodiscard]] and never
// throws. `Result<void, E>` carries success or an error. The VLTX_TRY macros
// return the error of a failed expression to the caller.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vltx::base {

// Kind of an I/O error. Only the texts of errors are shown; the kind lets a
// reader tell the end of input, an interruption or a broken pipe from the rest.
enum class IoKind : unsigned char {
  Other,
  InvalidData,
  UnexpectedEof,
  Interrupted,
  BrokenPipe,
  NotFound,
};

class Failure {
 public:
  Failure() = default;
  explicit Failure(std::string text, IoKind kind = IoKind::Other) : chain_{std::move(text)}, kind_(kind) {}

  // The error of a failed system call, with the system's description of `err`
  // (thread-safe: the pipeline's two threads both report system errors).
  static Failure from_errno(int err);
  // A failure that means "stopped at the user's request".
  static Failure cancellation(std::string text) {
    Failure f(std::move(text));
    f.cancelled_ = true;
    return f;
  }

  // A failure that means "the archive is damaged": an integrity check of its
  // bytes failed.
  static Failure corruption(std::string text, IoKind kind = IoKind::InvalidData) {
    Failure f(std::move(text), kind);
    f.corrupt_ = true;
    return f;
  }
  // A failure where a chunk of an archive failed its authentication: damage,
  // or a key that does not fit, which look alike to the chunk. A caller that
  // has checked the key (every reader of an opened archive) knows it is
  // damage. It carries the damage mark too; both are kept through contexts.
  static Failure tag_mismatch(std::string text) {
    Failure f = corruption(std::move(text));
    f.tag_mismatch_ = true;
    return f;
  }
  // Marks an existing failure as damage (a check that met it below).
  Failure& mark_corrupt() & {
    corrupt_ = true;
    return *this;
  }
  Failure&& mark_corrupt() && {
    corrupt_ = true;
    return std::move(*this);
  }

  // Adds an outer context text; the chain grows outwards and is never reordered.
  Failure& context(std::string text) & {
    chain_.push_back(std::move(text));
    return *this;
  }
  Failure&& context(std::string text) && {
    chain_.push_back(std::move(text));
    return std::move(*this);
  }

  // The outermost text alone.
  const std::string& text() const { return chain_.back(); }
  // Every text from the outermost to the innermost, joined by ": ".
  std::string full() const;
  // The innermost text: the cause before any context was added.
  const std::string& cause() const { return chain_.front(); }

  IoKind kind() const { return kind_; }
  int system_error() const { return errno_; }
  bool has_context() const { return chain_.size() > 1; }
  // True for a failure made by cancellation(), whatever context was added.
  bool cancelled() const { return cancelled_; }
  // True for a failure made by corruption() or marked so, whatever context
  // was added.
  bool corrupt() const { return corrupt_; }
  // True for a failure made by tag_mismatch(), whatever context was added.
  bool tag_mismatch() const { return tag_mismatch_; }

 private:
  std::vector<std::string> chain_{std::string()};  // innermost first
  IoKind kind_ = IoKind::Other;
  int errno_ = 0;
  bool cancelled_ = false;
  bool corrupt_ = false;
  bool tag_mismatch_ = false;
};

// Stops the process: a broken internal invariant is a bug, not an input error.
[[noreturn]] inline void internal_error(const char* what) {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::abort();
}

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class F>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T* operator->() { return &checked_value(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked_value(); }
  T& operator*() & { return checked_value(); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  T& checked_value() {
    if (!ok()) internal_error("value() of a failed Result");
    return std::get<0>(v_);
  }
  E& checked_error() {
    if (ok()) internal_error("error() of a successful Result");
    return std::get<1>(v_);
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}
  template <class F>
  Result(Err<F> e) : error_(E(std::move(e.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  E& checked_error() {
    if (!failed_) internal_error("error() of a successful Result");
    return error_;
  }
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vltx::base

#define VLTX_CONCAT_INNER(a, b) a##b
#define VLTX_CONCAT(a, b) VLTX_CONCAT_INNER(a, b)

// Evaluates a Result<void> (or any Result) and returns its error on failure.
#define VLTX_TRY(expr)                                          \
  do {                                                          \
    auto vltx_try_result_ = (expr);                             \
    if (!vltx_try_result_.ok()) return std::move(vltx_try_result_).error(); \
  } while (0)

// `VLTX_TRY_ASSIGN(auto x, expr);` declares x from the value of a successful
// Result, or returns its error.
#define VLTX_TRY_ASSIGN(decl, expr) VLTX_TRY_ASSIGN_IMPL(VLTX_CONCAT(vltx_r_, __LINE__), decl, expr)
#define VLTX_TRY_ASSIGN_IMPL(tmp, decl, expr)    \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).error();  \
  decl = std::move(tmp).value()
