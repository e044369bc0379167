#include "support/sha256.h"

#include <openssl/evp.h>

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

// libcrypto's digest functions, loaded on first use.
struct Crypto {
  EVP_MD_CTX* (*EVP_MD_CTX_new)();
  void (*EVP_MD_CTX_free)(EVP_MD_CTX*);
  const EVP_MD* (*EVP_sha256)();
  int (*EVP_DigestInit_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
  int (*EVP_DigestUpdate)(EVP_MD_CTX*, const void*, size_t);
  int (*EVP_DigestFinal_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*);
  int (*EVP_Digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
};

Result<Crypto> bind(const char* soname) {
  const auto& lib = support::SharedLibrary::get(soname);
  Crypto c{};
  std::string error;
  using support::bindSymbol;
  const bool ok = bindSymbol(lib, c.EVP_MD_CTX_new, "EVP_MD_CTX_new", error) &&
                  bindSymbol(lib, c.EVP_MD_CTX_free, "EVP_MD_CTX_free", error) &&
                  bindSymbol(lib, c.EVP_sha256, "EVP_sha256", error) &&
                  bindSymbol(lib, c.EVP_DigestInit_ex, "EVP_DigestInit_ex", error) &&
                  bindSymbol(lib, c.EVP_DigestUpdate, "EVP_DigestUpdate", error) &&
                  bindSymbol(lib, c.EVP_DigestFinal_ex, "EVP_DigestFinal_ex", error) &&
                  bindSymbol(lib, c.EVP_Digest, "EVP_Digest", error);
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
  EVP_MD_CTX* context = nullptr;
  ~State() { crypto().EVP_MD_CTX_free(context); }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
  state_->context = crypto().EVP_MD_CTX_new();
  if (state_->context == nullptr) std::abort();
  require(crypto().EVP_DigestInit_ex(state_->context, crypto().EVP_sha256(), nullptr));
}

Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  if (bytes.empty()) return;
  require(crypto().EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()));
}

Digest Hasher::finish() {
  Digest d{};
  unsigned int length = 0;
  require(crypto().EVP_DigestFinal_ex(state_->context, d.data(), &length));
  // Ready for another message.
  require(crypto().EVP_DigestInit_ex(state_->context, crypto().EVP_sha256(), nullptr));
  return d;
}

Digest digest(std::string_view bytes) {
  Digest d{};
  unsigned int length = 0;
  require(crypto().EVP_Digest(bytes.data(), bytes.size(), d.data(), &length, crypto().EVP_sha256(), nullptr));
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
