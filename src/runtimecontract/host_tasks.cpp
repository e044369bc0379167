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
    {"http.get", 1, 20, "http",
     "HTTP is unavailable in this host"},
    {"http.request", 4, 28, "http",
     "HTTP requests are unavailable in this host"},
    {"fs.list", 0, 20, "files",
     "File storage is unavailable in this host"},
    {"fs.read", 1, 20, "files",
     "File storage is unavailable in this host"},
    {"fs.write", 2, 20, "files",
     "File storage is unavailable in this host"},
    {"fs.delete", 1, 20, "files",
     "File storage is unavailable in this host"},
    {"project.paths", 0, 20, "workspace",
     "Workspace is unavailable in this host"},
    {"project.read", 1, 20, "workspace",
     "Workspace is unavailable in this host"},
    {"project.write", 2, 20, "workspace",
     "Workspace is unavailable in this host"},
    {"project.create", 2, 20, "workspace",
     "Workspace is unavailable in this host"},
    {"project.delete", 1, 20, "workspace",
     "Workspace is unavailable in this host"},
    {"project.run", 1, 20, "workspace",
     "Workspace is unavailable in this host"},
    {"store.keys", 0, 20, "storage",
     "Persistent storage is unavailable in this host"},
    {"store.get", 1, 20, "storage",
     "Persistent storage is unavailable in this host"},
    {"store.set", 2, 20, "storage",
     "Persistent storage is unavailable in this host"},
    {"store.delete", 1, 20, "storage",
     "Persistent storage is unavailable in this host"},
    {"font.load", 2, 20, "fonts",
     "Custom fonts are unavailable in this host"},
    {"font.list", 0, 20, "fonts",
     "Custom font libraries are unavailable in this host"},
    {"font.select", 1, 20, "fonts",
     "Custom font libraries are unavailable in this host"},
    {"font.restore", 0, 20, "fonts",
     "Custom fonts are unavailable in this host"},
    {"font.remove", 0, 20, "fonts",
     "Custom fonts are unavailable in this host"},
    {"font.remove-named", 1, 20, "fonts",
     "Custom font libraries are unavailable in this host"},
    {"db.query", 2, 38, "database",
     "Database is unavailable in this host"},
    {"db.execute", 2, 38, "database",
     "Database is unavailable in this host"},
    {"db.query-prepared", 2, 38, "database",
     "Database is unavailable in this host"},
    {"db.execute-prepared", 2, 38, "database",
     "Database is unavailable in this host"},
    {"db.transaction", 1, 38, "database",
     "Database is unavailable in this host"},
    {"db.migrate", 1, 38, "database",
     "Database is unavailable in this host"},
    {"clock.now", 0, 20, "time",
     "Time is unavailable in this host"},
    {"clock.sleep", 1, 20, "time",
     "Time is unavailable in this host"},
    {"proc.run", 2, 20, "process",
     "Process execution is unavailable in this host"},
    {"argv.read", 0, 20, "cli",
     "Command-line arguments are unavailable in this host"},
    {"agent.identity", 0, 28, "llm",
     "LLM identity is unavailable in this host"},
    {"agent.complete", 1, 20, "llm",
     "LLM inference is unavailable in this host"},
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
