// A value or the reason there is none: what failed (the step) and why (a code and a sentence),
// carried up to whoever can say it, in the way of llvm::Expected and absl::StatusOr.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace dravik {

enum class Errc {
  kAbsent,       // looked, and what was asked for is cleanly not there
  kReadFailed,   // a read failed or came back short: nothing is known
  kUnsupported,  // a form or geometry this code does not handle: nothing is known
  kCorrupt,      // on-disk data that contradicts itself: nothing is known
  kNoMemory,
  kBadArgument,
};

struct Error {
  Errc code = Errc::kReadFailed;
  std::string_view step;  // a literal naming the step: "boot sector", "record 5"
  std::string message;    // one sentence, for a person

  // Whether the thing was looked for and is not there; every other error means nobody knows.
  bool absent() const { return code == Errc::kAbsent; }
};

// The name of a code, for logs and reports.
constexpr std::string_view ErrcName(Errc code) {
  switch (code) {
    case Errc::kAbsent: return "absent";
    case Errc::kReadFailed: return "read failed";
    case Errc::kUnsupported: return "unsupported";
    case Errc::kCorrupt: return "corrupt";
    case Errc::kNoMemory: return "no memory";
    case Errc::kBadArgument: return "bad argument";
  }
  return "unknown";
}

inline Error Fail(Errc code, std::string_view step, std::string message) {
  return Error{code, step, std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }
  Error&& takeError() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// A step that yields nothing but may fail.
struct Done {};
using Status = Result<Done>;
inline Status Ok() { return Done{}; }

}  // namespace dravik
