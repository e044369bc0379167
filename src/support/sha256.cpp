#include "support/sha256.h"

// The direct digest functions are marked deprecated in OpenSSL 3, yet every
// libcrypto.so.3 exports them; unlike EVP they need no provider set-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

#include "support/error.h"
#include "support/shared_library.h"

namespace tavrine::sha256 {

namespace {

// OpenSSL fails here only when it is out of memory or misbuilt; there is no
// digest to give back then, so stop rather than hand out a wrong one.
void require(int ok) {
  if (ok != 1) std::abort();
}

// libcrypto's digest functions, loaded on first use. The direct SHA256_*
// functions make the same digest as EVP without the set-up that the first
// EVP call runs (reading openssl.cnf, loading the default provider, building
// its method store), which costs a command that checks one small module
// more than the digest itself.
struct Crypto {
  int (*SHA256_Init)(SHA256_CTX*);
  int (*SHA256_Update)(SHA256_CTX*, const void*, size_t);
  int (*SHA256_Final)(unsigned char*, SHA256_CTX*);
};

Result<Crypto> bind(const char* soname) {
  const auto& lib = support::SharedLibrary::get(soname);
  Crypto c{};
  std::string error;
  using support::bindSymbol;
  const bool ok = bindSymbol(lib, c.SHA256_Init, "SHA256_Init", error) &&
                  bindSymbol(lib, c.SHA256_Update, "SHA256_Update", error) &&
                  bindSymbol(lib, c.SHA256_Final, "SHA256_Final", error);
  if (!ok) return fail(std::move(error));
  return c;
}

const Result<Crypto>& loaded() {
  static const auto* c = new Result<Crypto>(bind("libcrypto.so.3"));  // never destroyed
  return *c;
}

const Crypto& crypto() {
  const Result<Crypto>& c = loaded();
  // Callers that can report an error check ready() first; a digest is never
  // made up, so the rest end the process with the reason.
  if (!c) {
    std::fprintf(stderr, "tavrine: %s\n", c.error().message.c_str());
    std::fflush(stderr);
    std::_Exit(70);
  }
  return *c;
}

}  // namespace

struct Hasher::State {
  SHA256_CTX context;
};

Hasher::Hasher() : state_(std::make_unique<State>()) { require(crypto().SHA256_Init(&state_->context)); }

Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  if (bytes.empty()) return;
  require(crypto().SHA256_Update(&state_->context, bytes.data(), bytes.size()));
}

Digest Hasher::finish() {
  Digest d{};
  require(crypto().SHA256_Final(d.data(), &state_->context));
  // Ready for another message.
  require(crypto().SHA256_Init(&state_->context));
  return d;
}

Digest digest(std::string_view bytes) {
  const Crypto& c = crypto();
  SHA256_CTX context;
  Digest d{};
  require(c.SHA256_Init(&context));
  require(c.SHA256_Update(&context, bytes.data(), bytes.size()));
  require(c.SHA256_Final(d.data(), &context));
  return d;
}

std::string toHex(const Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(d.size() * 2, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 0xF];
  }
  return out;
}

std::string hex(std::string_view bytes) { return toHex(digest(bytes)); }

Result<void> ready() {
  if (const auto& c = loaded(); !c) return std::unexpected(c.error());
  return {};
}

Result<void> check(const char* soname) {
  if (auto c = bind(soname); !c) return std::unexpected(std::move(c.error()));
  return {};
}

}  // namespace tavrine::sha256
