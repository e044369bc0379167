// The firmware: the self-hosted compiler as one bytecode file carried by
// the program, checked against its built-in SHA-256 digest and decoded once
// per process, then shared read-only by every call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"

namespace tavrine::selfhost {

// The bytes of the firmware file and the digest it must have (64 lower-case
// hex digits), as this program was built; the stage-0 build, which compiles
// the firmware, carries none.
struct FirmwareImage {
  std::string_view bytes;
  std::string_view expectedDigest;
};
FirmwareImage embeddedFirmware();

// A loaded firmware, or why it could not be loaded.
struct Firmware {
  std::shared_ptr<const bytecode::Module> module;  // decoded, validated and prepared; null on failure
  std::optional<Error> error;
};

// The digest check, then the decoding in the compact form.
Firmware loadFirmwareImage(const FirmwareImage& image);

// One firmware for the life of the cache: loaded by the first call, under a
// once-guard (concurrent first callers wait and exactly one loads), and
// returned unchanged by every later call, a failure included.
class FirmwareCache {
 public:
  explicit FirmwareCache(FirmwareImage image) : image_(image) {}
  const Firmware& get();

 private:
  FirmwareImage image_;
  std::once_flag once_;
  Firmware firmware_;
};

// The process's firmware, from the image this program carries.
const Firmware& loadFirmware();

// The first function, from index 0 upward, named `name` or `name` followed
// by "$module$" and a module; "self-hosted compiler firmware is missing %s".
Result<uint32_t> functionIndex(std::string_view name, const bytecode::Module& module);

// The firmware's own functions are declared in its entry module, whose
// module path the compiled names carry: "compile-files" is stored as
// "main.tvn::compile-files". Missing, it is reported by its short name.
Result<uint32_t> firmwareFunction(std::string_view name, const bytecode::Module& firmware);

// What every firmware run is held to: far above the defaults, for a large
// program run by the interpreter; no cancellation signal.
bytecode::Limits firmwareLimits();

}  // namespace tavrine::selfhost
