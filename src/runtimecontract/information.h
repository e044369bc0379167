// The runtime identity: which bytecode this toolchain writes, which engine
// runs it and which host serves it.
#pragma once

#include <string>
#include <string_view>

namespace tavrine::runtimecontract {

inline constexpr std::string_view kToolchainVersion = "0.1.3";
inline constexpr int kBytecodeMajor = 1;
inline constexpr int kBytecodeMinor = 64;
inline constexpr std::string_view kEngine = "tavrine-register-vm";

struct Information {
  std::string Bytecode;  // "1.64"
  std::string Engine;
  std::string Host;
};

Information Current(std::string_view host);

}  // namespace tavrine::runtimecontract
