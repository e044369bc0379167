/*
 * Holds the host-task tables and answers lookups on them. FindHostTask needs the exact full name,
 * while CapabilityOfTask looks only at the part up to the first dot. The tables are constants with
 * static storage, so the returned pointers and spans stay valid for the whole run.
 */
#include "runtimecontract/host_tasks.h"

#include <algorithm>
#include <array>

namespace tavrine::runtimecontract {
namespace {

// A capability named here must also stand in kCapabilities, or IsPortableCapability denies it.
constexpr std::array<HostTaskFamily, 10> kFamilies = {{
    {"http.", "http"},       {"fs.", "files"},      {"project.", "workspace"},
    {"store.", "storage"},   {"font.", "fonts"},    {"db.", "database"},
    {"clock.", "time"},      {"proc.", "process"},  {"argv.", "cli"},
    {"agent.", "llm"},
}};

// Each row of the .def file expands to one initializer. More rows than kHostTaskCount fail to
// compile, but fewer would leave rows with empty names at the end.
constexpr std::array<HostTask, kHostTaskCount> kTasks = {{
#define TAVRINE_HOST_TASK(id, name, argumentCount, minimumMinor, capability, unavailableMessage) \
  {name, argumentCount, minimumMinor, capability, unavailableMessage},
#include "runtimecontract/host_tasks.def"
#undef TAVRINE_HOST_TASK
}};

constexpr std::array<std::string_view, 10> kCapabilities = {
    "cli", "database", "files", "fonts", "http", "llm", "process", "storage", "time", "workspace"};
// IsPortableCapability uses binary search, so a name added out of order must stop the build.
static_assert(std::is_sorted(kCapabilities.begin(), kCapabilities.end()));

}  // namespace

std::span<const HostTask> hostTasks() { return kTasks; }
std::span<const HostTaskFamily> hostTaskFamilies() { return kFamilies; }

const HostTask* FindHostTask(std::string_view name) {
  for (const auto& t : kTasks)
    if (t.name == name) return &t;
  return nullptr;
}

std::optional<std::string_view> CapabilityOfTask(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The dot stays in the prefix: "fs.read" gives "fs.", which matches the family's spelling.
  std::string_view prefix = name.substr(0, dot + 1);
  for (const auto& f : kFamilies)
    if (f.prefix == prefix) return f.capability;
  return std::nullopt;
}

std::span<const std::string_view> portableCapabilities() { return kCapabilities; }

bool IsPortableCapability(std::string_view name) {
  return std::binary_search(kCapabilities.begin(), kCapabilities.end(), name);
}

}  // namespace tavrine::runtimecontract
