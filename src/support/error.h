// Errors are values: every operation that can fail returns
// `Result<T>` = std::expected<T, Error>. A caller adds context by putting
// its own words and a colon in front of the cause ("decode PATH: cause").
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tavrine {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  const std::string& text() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// "context: cause"
inline Error wrap(std::string_view context, const Error& cause) {
  std::string m(context);
  m += ": ";
  m += cause.message;
  return Error(std::move(m));
}

}  // namespace tavrine
