#pragma once

#include <optional>
#include <utility>

namespace kelvo::core {

// A three-state argument of an update: left out, set to nothing, or set to a
// value. `Patch<T>{}` is "left out"; `Patch<T>{std::nullopt}` clears.
template <class T>
class Patch {
 public:
  Patch() = default;
  Patch(std::nullopt_t) : given_(true) {}
  Patch(T value) : given_(true), value_(std::move(value)) {}
  template <class U>
  requires std::is_constructible_v<T, U&&> &&
      (!std::is_same_v<std::decay_t<U>, T>)&&(!std::is_same_v<std::decay_t<U>, std::nullopt_t>)&&(
          !std::is_same_v<std::decay_t<U>, Patch>)Patch(U&& value)
      : given_(true), value_(T(std::forward<U>(value))) {}
  Patch(std::optional<T> value) : given_(true), value_(std::move(value)) {}

  bool given() const { return given_; }
  bool is_null() const { return given_ && !value_; }
  const std::optional<T>& value() const { return value_; }

 private:
  bool given_ = false;
  std::optional<T> value_;
};

}  // namespace kelvo::core
