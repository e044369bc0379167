/*
 * Binds the natives listed by runtimecontract to their C++ functions and runs them by name or by
 * id. A table built on first use lays all namespaces end to end, and a NativeId is a position in
 * it. Name calls go through locate and run, id calls through runById, and both check the argument
 * count except for llm. Compact calls send ray3d natives to executeRay3DMode instead of the slot's
 * function. Source natives need the embedded sources, so they have their own entry point.
 */
#include "intrinsic/dispatch.h"

#include <algorithm>
#include <array>
#include <vector>

#include "intrinsic/ray3d.h"
#include "intrinsic/source.h"
#include "runtimecontract/natives.h"

namespace tavrine::intrinsic {

namespace {

namespace rc = runtimecontract;

constexpr std::string_view kSourcePrefix = "source.";
constexpr std::string_view kRayPrefix = "ray3d.";
constexpr std::string_view kLlmPrefix = "llm.";

// One native as dispatch sees it. prefix keeps its trailing dot and name excludes it, so the two
// joined give the full name.
struct Slot {
  std::string_view prefix;
  std::string_view name;
  int arity;
  NativeRunner run;  // null for the source natives
  UnaryFloat unaryFloat;
};

std::span<const NativeFunction> implementations(std::string_view prefix) {
  if (prefix == "math.") return mathFunctions();
  if (prefix == "grid.") return gridFunctions();
  if (prefix == "ray3d.") return ray3dFunctions();
  if (prefix == "llm.") return llmFunctions();
  if (prefix == "server.") return serverFunctions();
  if (prefix == "dicts.") return dictsFunctions();
  if (prefix == "testing.") return testingFunctions();
  if (prefix == "strings.") return stringsFunctions();
  if (prefix == "archive.") return archiveFunctions();
  // An unlisted prefix has no functions, so its slots keep a null run and calls to them end in
  // unknownNative.
  return {};
}

// One slot per native in table order, each bound to its implementation.
// Built once; every lookup after that is read-only.
struct Table {
  std::vector<Slot> slots;
  // Start of each namespace in slots, plus one closing entry, which leaves room for ten
  // namespaces. Namespaces of 3 and 2 natives would give 0, 3, 5.
  std::array<uint16_t, 11> firstOfNamespace{};

  Table() {
    auto namespaces = rc::nativeNamespaces();
    for (size_t n = 0; n < namespaces.size(); ++n) {
      firstOfNamespace[n] = static_cast<uint16_t>(slots.size());
      auto impls = implementations(namespaces[n].prefix);
      // The contract's entries set the order and hence the ids; the order in which an
      // implementation lists its functions does not matter. A native without a matching function
      // still gets a slot, so later ids do not shift.
      for (const rc::NativeEntry& e : namespaces[n].entries) {
        NativeRunner run = nullptr;
        UnaryFloat unaryFloat = nullptr;
        for (const NativeFunction& f : impls)
          if (f.name == e.name) {
            run = f.run;
            unaryFloat = f.unaryFloat;
          }
        slots.push_back({namespaces[n].prefix, e.name, e.arity, run, unaryFloat});
      }
    }
    // Closes the last namespace, so that findIn can read n + 1 for it too.
    firstOfNamespace[namespaces.size()] = static_cast<uint16_t>(slots.size());
  }
};

const Table& table() {
  // A static local is initialised once, even if several threads make the first call together.
  static const Table t;
  return t;
}

// The slot of `rest` within namespace n; math by bisection (its entries are
// sorted), the small namespaces by direct comparison.
std::optional<NativeId> findIn(size_t n, std::string_view rest) {
  const Table& t = table();
  auto begin = t.slots.begin() + t.firstOfNamespace[n];
  auto end = t.slots.begin() + t.firstOfNamespace[n + 1];
  // Relies on the contract listing math first and its names in ascending byte order; otherwise
  // bisection would miss names that exist.
  if (n == 0) {
    auto it = std::lower_bound(begin, end, rest,
                               [](const Slot& s, std::string_view k) { return s.name < k; });
    // lower_bound yields the first name not less than rest, so equality still has to be checked.
    // The id counts from the start of the whole table, not of the namespace.
    if (it != end && it->name == rest) return static_cast<NativeId>(it - t.slots.begin());
    return std::nullopt;
  }
  for (auto it = begin; it != end; ++it)
    if (it->name == rest) return static_cast<NativeId>(it - t.slots.begin());
  return std::nullopt;
}

// What locate found; checkCount is false when the number of arguments must not be held against the
// table.
struct Located {
  std::optional<NativeId> id;
  bool checkCount = true;
};

// The namespace a name's prefix names, or a bare name among the math
// names. No prefix starts another, so the order they are tried in is free.
Located locate(std::string_view name) {
  auto namespaces = rc::nativeNamespaces();
  for (size_t n = 0; n < namespaces.size(); ++n) {
    std::string_view prefix = namespaces[n].prefix;
    // The first matching prefix settles the namespace. If the remainder is not found there, the
    // result has no id and the math names are not tried.
    if (!name.starts_with(prefix)) continue;
    // The llm handler takes its argument count from its callers.
    return {findIn(n, name.substr(prefix.size())), prefix != kLlmPrefix};
  }
  return {findIn(0, name), true};
}

// A missing implementation and a wrong argument count give the same unknownNative result, under
// the name the caller used.
NativeResult run(const Slot& slot, Args args, std::string_view name, bool checkCount) {
  if (!slot.run || (checkCount && static_cast<int>(args.size()) != slot.arity))
    return unknownNative(name);
  return slot.run(args);
}

NativeResult runById(NativeId id, Args args, bool compact) {
  const Table& t = table();
  if (id >= t.slots.size()) return fail("unknown intrinsic id");
  const Slot& slot = t.slots[id];
  // The compact path bypasses slot.run, so it has to check the argument count itself.
  if (slot.prefix == kRayPrefix && compact) {
    if (static_cast<int>(args.size()) != slot.arity) return unknownNative(slot.prefix, slot.name);
    return executeRay3DMode(slot.name, args, RayMode::Compact, nullptr);
  }
  if (!slot.run || (slot.prefix != kLlmPrefix && static_cast<int>(args.size()) != slot.arity))
    return unknownNative(slot.prefix, slot.name);
  return slot.run(args);
}

}  // namespace

std::optional<int> Arity(std::string_view name) { return rc::Arity(name); }
std::optional<uint16_t> RequiredMinor(std::string_view name) { return rc::RequiredMinor(name); }

// Unlike locate, needs a namespace: a bare math name that Execute would run gives nullopt here.
std::optional<NativeId> Resolve(std::string_view fullName) {
  auto namespaces = rc::nativeNamespaces();
  for (size_t n = 0; n < namespaces.size(); ++n)
    if (fullName.starts_with(namespaces[n].prefix))
      return findIn(n, fullName.substr(namespaces[n].prefix.size()));
  return std::nullopt;
}

// An id past the table gives an empty view, as in NativePrefix, while running such an id fails.
std::string_view NativeName(NativeId id) {
  const Table& t = table();
  return id < t.slots.size() ? t.slots[id].name : std::string_view();
}

std::string_view NativePrefix(NativeId id) {
  const Table& t = table();
  return id < t.slots.size() ? t.slots[id].prefix : std::string_view();
}

// Shares locate with Execute, so both pick the same slot for a bare name.
UnaryFloat UnaryFloatOf(std::string_view name) {
  Located at = locate(name);
  return at.id ? table().slots[*at.id].unaryFloat : nullptr;
}

NativeResult Execute(std::string_view name, Args args) {
  Located at = locate(name);
  if (!at.id) return unknownNative(name);
  return run(table().slots[*at.id], args, name, at.checkCount);
}

NativeResult ExecuteById(NativeId id, Args args) { return runById(id, args, false); }

NativeResult ExecuteCompact(std::string_view name, Args args) {
  // Goes straight to the ray code without a table lookup, leaving the name and the argument count
  // to executeRay3DMode.
  if (name.starts_with(kRayPrefix)) {
    std::string_view rest = name.substr(kRayPrefix.size());
    return executeRay3DMode(rest, args, RayMode::Compact, nullptr);
  }
  return Execute(name, args);
}

NativeResult ExecuteCompactById(NativeId id, Args args) { return runById(id, args, true); }

NativeResult ExecuteRayFrameCompactInto(Args args, RayFrame* frame) {
  return executeRay3DMode("cast-frame", args, RayMode::Compact, frame);
}

NativeResult ExecuteSource(std::string_view name, Args args, const EmbeddedSources& sources) {
  // "source.read" and "read" both leave "read" as rest; the name as given is handed on beside it.
  std::string_view rest = name.starts_with(kSourcePrefix) ? name.substr(kSourcePrefix.size()) : name;
  return executeSource(name, rest, args, sources);
}

}  // namespace tavrine::intrinsic
