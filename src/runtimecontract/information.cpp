/*
 * Builds the runtime identity from the bytecode version constants, the engine name and the
 * caller's host name.
 */
#include "runtimecontract/information.h"

#include <string>

namespace tavrine::runtimecontract {

Information Current(std::string_view host) {
  return Information{
      std::to_string(kBytecodeMajor) + "." + std::to_string(kBytecodeMinor),
      std::string(kEngine),
      std::string(host),
  };
}

}  // namespace tavrine::runtimecontract
