// Function columns of constant tables (tool and route rows). A table's
// completeness is asserted at compile time, but a test of a function's
// address against null is no constant expression once the sanitizers are on
// (null may then be a valid address), so a column's presence is carried by
// its type instead: a `RequiredFunction` has no empty state, and a row that
// leaves it out does not compile; an `OptionalFunction` remembers whether it
// was given.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace tavrine {

template <class Signature>
class RequiredFunction;

template <class R, class... Args>
class RequiredFunction<R (*)(Args...)> {
 public:
  using Pointer = R (*)(Args...);

  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, std::nullptr_t> && std::is_convertible_v<F, Pointer>)
  constexpr RequiredFunction(F f) : fn_(f) {}

  R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }

 private:
  Pointer fn_;
};

template <class Signature>
class OptionalFunction;

template <class R, class... Args>
class OptionalFunction<R (*)(Args...)> {
 public:
  using Pointer = R (*)(Args...);

  constexpr OptionalFunction() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, std::nullptr_t> && std::is_convertible_v<F, Pointer>)
  constexpr OptionalFunction(F f) : fn_(f), given_(true) {}

  constexpr explicit operator bool() const { return given_; }
  R operator()(Args... args) const { return fn_(std::forward<Args>(args)...); }

 private:
  Pointer fn_ = nullptr;
  bool given_ = false;
};

}  // namespace tavrine
