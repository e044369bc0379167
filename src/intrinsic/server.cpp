// "server.encode-path": a request path escaped for a URL.
#include <array>

#include "intrinsic/native.h"
#include "value/limits.h"

namespace tavrine::intrinsic {

namespace {

bool keptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

NativeResult encodePath(Args a) {
  auto path = stringArg(a[0]);
  if (!path) return fail("server.encode-path expects one String");
  if (*path == "*") return value::makeString("*");
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Measured first: escaping may triple the text.
  size_t length = 0;
  for (char ch : *path) length += keptInPath(static_cast<unsigned char>(ch)) ? 1 : 3;
  if (length > static_cast<size_t>(value::kStringLimit)) return fail("server.encode-path result exceeds VM string limit");
  std::string out;
  out.reserve(length);
  for (char ch : *path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (keptInPath(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return value::makeString(std::move(out));
}

const std::array<NativeFunction, 1> kServer{{{"encode-path", encodePath}}};

}  // namespace

std::span<const NativeFunction> serverFunctions() { return kServer; }

}  // namespace tavrine::intrinsic
