/*
 * Turns the embedded firmware bytes into a decoded module and finds functions in it by name. The
 * bytes pass an emptiness check, the digest check and the decoder in that order, and the first
 * step that fails leaves its message in the result's error with the module null. loadFirmware
 * takes that path through one process-wide cache.
 */
#include "selfhostcompiler/firmware.h"

#include "bytecode/codec.h"
#include "support/sha256.h"

namespace tavrine::selfhost {

namespace {

constexpr std::string_view kModuleSuffix = "$module$";
constexpr std::string_view kFirmwareEntryModule = "main.tvn::";
constexpr uint64_t kFirmwareInstructions = 750000000;
constexpr int64_t kFirmwareDepth = 100000;

}  // namespace

// The stage-0 build links this definition; the command's own build links
// the embedded firmware, whose definition takes its place.
__attribute__((weak)) FirmwareImage embeddedFirmware() { return {}; }

Firmware loadFirmwareImage(const FirmwareImage& image) {
  Firmware out;
  if (image.bytes.empty()) {
    out.error = Error("self-hosted compiler firmware is not in this build");
    return out;
  }
  std::string digest = sha256::hex(image.bytes);
  if (digest != image.expectedDigest) {
    out.error = Error("self-hosted compiler firmware digest is " + digest + ", want " + std::string(image.expectedDigest));
    return out;
  }
  auto decoded = bytecode::DecodeOwned(image.bytes);
  if (!decoded) {
    out.error = wrap("decode self-hosted compiler firmware", decoded.error());
    return out;
  }
  out.module = std::make_shared<const bytecode::Module>(std::move(*decoded));
  return out;
}

const Firmware& FirmwareCache::get() {
  // A failed load is an ordinary return value, so it sets the flag as well; only an exception
  // would leave it unset and let the next call try again.
  std::call_once(once_, [this] { firmware_ = loadFirmwareImage(image_); });
  return firmware_;
}

const Firmware& loadFirmware() {
  static FirmwareCache cache(embeddedFirmware());
  return cache.get();
}

Result<uint32_t> functionIndex(std::string_view name, const bytecode::Module& module) {
  for (size_t i = 0; i < module.Functions.size(); ++i) {
    std::string_view stored = module.Functions[i].Name;
    if (!stored.starts_with(name)) continue;
    std::string_view rest = stored.substr(name.size());
    // A prefix match alone is not enough: "main.tvn::run" is found as itself or as
    // "main.tvn::run$module$x", but "main.tvn::runner" leaves "ner" and is passed over.
    if (rest.empty() || rest.starts_with(kModuleSuffix)) return static_cast<uint32_t>(i);
  }
  return fail("self-hosted compiler firmware is missing " + std::string(name));
}

Result<uint32_t> firmwareFunction(std::string_view name, const bytecode::Module& firmware) {
  std::string stored(kFirmwareEntryModule);
  stored += name;
  auto index = functionIndex(stored, firmware);
  // The message is built anew because functionIndex's own would show the name with its module
  // prefix.
  if (!index) return fail("self-hosted compiler firmware is missing " + std::string(name));
  return index;
}

bytecode::Limits firmwareLimits() {
  bytecode::Limits limits;
  limits.MaxInstructions = kFirmwareInstructions;
  limits.MaxCallDepth = kFirmwareDepth;
  return limits;
}

}  // namespace tavrine::selfhost
