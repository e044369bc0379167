// SHA-256 through OpenSSL's libcrypto, loaded on first use; digests as
// text are 64 lower-case hex digits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::sha256 {

using Digest = std::array<uint8_t, 32>;

// Whether digests can be made ("load libcrypto: …" when not). The digest
// functions below end the process with that reason when they cannot.
Result<void> ready();
// Whether `soname` provides the digest functions (the loader's own check).
Result<void> check(const char* soname);

Digest digest(std::string_view bytes);
std::string hex(std::string_view bytes);  // digest of bytes, as hex text
std::string toHex(const Digest& d);

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void update(std::string_view bytes);
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrine::sha256
