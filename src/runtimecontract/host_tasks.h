// The 34 portable host-task names with their argument counts, minimum
// bytecode minors and capability families, listed once in host_tasks.def.
// The validator, the compiler's lowering, the application runtime's
// capability gate and the checking road's builtin rows read them here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrine::runtimecontract {

struct HostTask {
  std::string_view name;         // e.g. "fs.read"
  uint8_t argumentCount;
  uint16_t minimumMinor;         // 20, or 28 / 38 for the gated tasks
  std::string_view capability;   // the family's capability, e.g. "files"
  // The Error a host without this facility gives when the task is awaited,
  // e.g. "HTTP is unavailable in this host".
  std::string_view unavailableMessage;
};

struct HostTaskFamily {
  std::string_view prefix;      // with the full stop, e.g. "fs."
  std::string_view capability;  // e.g. "files"
};

inline constexpr int kHostTaskCount = 34;

std::span<const HostTask> hostTasks();
std::span<const HostTaskFamily> hostTaskFamilies();

// The task of an exact (case-sensitive) name, or nullptr.
const HostTask* FindHostTask(std::string_view name);
// The capability of the family (the part before the first "."), whether or
// not the whole name is a known task; nullopt for an unknown family.
std::optional<std::string_view> CapabilityOfTask(std::string_view name);

// The ten portable application capabilities, ascending in byte order.
std::span<const std::string_view> portableCapabilities();
bool IsPortableCapability(std::string_view name);

}  // namespace tavrine::runtimecontract
