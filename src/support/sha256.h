// SHA-256 through OpenSSL's libcrypto; digests as text are 64 lower-case
// hex digits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>


namespace tavrine::sha256 {

using Digest = std::array<uint8_t, 32>;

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
  // The bytes with their length in front (eight bytes, little-endian), so
  // that no two different sequences of fields hash alike.
  void field(std::string_view bytes);
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrine::sha256
