#include "runtimecontract/host_tasks.h"

#include <algorithm>
#include <array>

namespace tavrine::runtimecontract {
namespace {

constexpr std::array<HostTaskFamily, 10> kFamilies = {{
    {"http.", "http"},       {"fs.", "files"},      {"project.", "workspace"},
    {"store.", "storage"},   {"font.", "fonts"},    {"db.", "database"},
    {"clock.", "time"},      {"proc.", "process"},  {"argv.", "cli"},
    {"agent.", "llm"},
}};

constexpr std::array<HostTask, kHostTaskCount> kTasks = {{
    {"http.get", 1, 20, "http"},
    {"http.request", 4, 28, "http"},
    {"fs.list", 0, 20, "files"},
    {"fs.read", 1, 20, "files"},
    {"fs.write", 2, 20, "files"},
    {"fs.delete", 1, 20, "files"},
    {"project.paths", 0, 20, "workspace"},
    {"project.read", 1, 20, "workspace"},
    {"project.write", 2, 20, "workspace"},
    {"project.create", 2, 20, "workspace"},
    {"project.delete", 1, 20, "workspace"},
    {"project.run", 1, 20, "workspace"},
    {"store.keys", 0, 20, "storage"},
    {"store.get", 1, 20, "storage"},
    {"store.set", 2, 20, "storage"},
    {"store.delete", 1, 20, "storage"},
    {"font.load", 2, 20, "fonts"},
    {"font.list", 0, 20, "fonts"},
    {"font.select", 1, 20, "fonts"},
    {"font.restore", 0, 20, "fonts"},
    {"font.remove", 0, 20, "fonts"},
    {"font.remove-named", 1, 20, "fonts"},
    {"db.query", 2, 38, "database"},
    {"db.execute", 2, 38, "database"},
    {"db.query-prepared", 2, 38, "database"},
    {"db.execute-prepared", 2, 38, "database"},
    {"db.transaction", 1, 38, "database"},
    {"db.migrate", 1, 38, "database"},
    {"clock.now", 0, 20, "time"},
    {"clock.sleep", 1, 20, "time"},
    {"proc.run", 2, 20, "process"},
    {"argv.read", 0, 20, "cli"},
    {"agent.identity", 0, 28, "llm"},
    {"agent.complete", 1, 20, "llm"},
}};

constexpr std::array<std::string_view, 10> kCapabilities = {
    "cli", "database", "files", "fonts", "http", "llm", "process", "storage", "time", "workspace"};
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
