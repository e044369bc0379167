/*
 * Derives a key for the check of a module's bodies and stores the outcomes under such keys.
 * `moduleCheckKeys` hashes upward from the imported modules to their importers, so a key changes
 * with any text its module reaches. `keep` and `find` then exchange outcomes by key under one
 * lock, which guards the entries, their order of arrival and the running byte total.
 * `moduleBodiesBytes` supplies the estimates that total is made of, and `keep` drops the oldest
 * entries while it exceeds the budget.
 */
#include "phase0/check/session/check_memory.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "support/sha256.h"

namespace tavrine::phase0 {

namespace {

// A field with its length in front, so that no two different inputs hash
// alike.
void field(sha256::Hasher& h, std::string_view bytes) {
  // The length goes in as eight bytes, lowest first, whatever the host's byte order. The fields
  // "ab", "c" hash as 2 ab 1 c and the fields "a", "bc" as 1 a 2 bc, where the bare bytes would be
  // abc both times.
  uint64_t n = bytes.size();
  char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  h.update(std::string_view(length, 8));
  h.update(bytes);
}

void digestField(sha256::Hasher& h, const sha256::Digest& d) {
  field(h, std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// A module that declares the application or implements a protocol changes
// what bodies anywhere in the program find.
bool declaresForAll(const moduleUnit& unit) {
  return std::any_of(unit.forms.begin(), unit.forms.end(), [](const Form* form) {
    std::string_view head = form->Head();
    return head == "app" || head == "implement";
  });
}

}  // namespace

// Gives null for an unknown key. The shared pointer keeps the outcomes alive for the reader even
// if `keep` evicts them meanwhile. A hit does not make an entry younger: eviction goes by first
// arrival, not by last use.
std::shared_ptr<const ModuleBodies> CheckMemory::find(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.bodies;
}

void CheckMemory::keep(const std::string& key, ModuleBodies bodies) {
  // Measured before `bodies` is moved from. The key counts twice because both `entries_` and
  // `order_` hold a copy.
  const size_t bytes = moduleBodiesBytes(bodies) + 2 * key.size() + 64;
  auto shared = std::make_shared<const ModuleBodies>(std::move(bodies));
  // Must stay declared before the guard: locals are destroyed in reverse order, so the lock is
  // released before these outcomes are freed.
  std::vector<std::shared_ptr<const ModuleBodies>> evicted;  // freed after the lock
  std::lock_guard guard(lock_);
  auto [it, fresh] = entries_.try_emplace(key);
  if (fresh) {
    order_.push_back(key);
  } else {
    // A key kept again retains its place in `order_`, which therefore lists it once. Its old bytes
    // come off first: with 5000 in total, replacing 1000 by 1200 gives 5200.
    bytes_ -= it->second.bytes;
    evicted.push_back(std::move(it->second.bodies));
  }
  it->second = Kept{std::move(shared), bytes};
  bytes_ += bytes;
  // The newest stays even when it alone is over the budget.
  while (order_.size() > 1 && bytes_ > budget_) {
    // With a budget of 100 and entries of 60, 30 and a new 50, the total of 140 drops the 60 and
    // stops at 80.
    auto old = entries_.find(order_.front());
    if (old != entries_.end()) {
      bytes_ -= old->second.bytes;
      evicted.push_back(std::move(old->second.bodies));
      entries_.erase(old);
    }
    order_.pop_front();
  }
}

size_t CheckMemory::bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

size_t CheckMemory::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

size_t moduleBodiesBytes(const ModuleBodies& bodies) {
  // Strings with a capacity of 15 or less are taken to live inside their object, which `sizeof`
  // has already counted; a capacity of 30 adds 31.
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  size_t n = sizeof bodies;
  for (const auto& [name, outcome] : bodies.functions) {
    n += 64 + text(name) + sizeof outcome;
    for (const Diagnostic& d : outcome.diagnostics) {
      n += sizeof d + text(d.code) + text(d.path) + text(d.message) + d.secondary.capacity() * sizeof(Span);
      for (const DiagnosticFix& fix : d.fixes) n += sizeof fix + text(fix.title) + text(fix.newText);
      for (const MacroDiagnosticFrame& frame : d.macroStack)
        n += sizeof frame + text(frame.macro) + text(frame.definition.module) + text(frame.invocation.module);
    }
  }
  return n;
}

std::map<std::string, std::string> moduleCheckKeys(const std::vector<moduleUnit>& units,
                                                   const std::map<std::string, std::string>& sources,
                                                   std::string_view entry, const std::vector<std::string>& arguments) {
  // The views point into `units`, which must stay unchanged while the map is in use.
  std::unordered_map<std::string_view, const moduleUnit*> byName;
  for (const moduleUnit& unit : units) byName.emplace(unit.name, &unit);
  auto textDigest = [&](const std::string& name) -> sha256::Digest {
    auto source = sources.find(name);
    // A standard module's text is the one built into this program.
    return sha256::digest(source == sources.end() ? "std:" + name : "text:" + source->second);
  };

  sha256::Hasher whole;
  field(whole, entry);
  // The count marks where the arguments end and the module names begin, so an argument cannot pass
  // for a name.
  field(whole, std::to_string(arguments.size()));
  for (const std::string& argument : arguments) field(whole, argument);
  std::vector<const moduleUnit*> forAll;
  for (const moduleUnit& unit : units)
    if (declaresForAll(unit)) forAll.push_back(&unit);
  // Sorted so that the order of `units` has no influence on the keys.
  std::sort(forAll.begin(), forAll.end(), [](const moduleUnit* a, const moduleUnit* b) { return a->name < b->name; });
  for (const moduleUnit* unit : forAll) {
    field(whole, unit->name);
    digestField(whole, textDigest(unit->name));
  }
  const sha256::Digest program = whole.finish();

  // Each module after the modules it imports, on an explicit stack: a chain
  // of imports may be as long as the loader allows.
  std::map<std::string, std::string> keys;
  struct Frame {
    const moduleUnit* unit;
    std::vector<std::string> imports;  // sorted, distinct
    size_t next = 0;
  };
  auto frameOf = [](const moduleUnit* unit) {
    Frame f{unit, {}, 0};
    for (const auto& [alias, target] : unit->imports) f.imports.push_back(target);
    for (const auto& [alias, target] : unit->syntaxImports) f.imports.push_back(target);
    std::sort(f.imports.begin(), f.imports.end());
    // A module imported under two aliases, or by both lists, counts once.
    f.imports.erase(std::unique(f.imports.begin(), f.imports.end()), f.imports.end());
    return f;
  };
  for (const moduleUnit& root : units) {
    if (keys.contains(root.name)) continue;
    std::vector<Frame> stack;
    std::unordered_set<std::string_view> inProgress{root.name};
    stack.push_back(frameOf(&root));
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.imports.size()) {
        const std::string& target = top.imports[top.next++];
        auto unit = byName.find(target);
        // An import that is not among the units (or is in progress, which
        // the loader's cycle check rules out) adds only its name.
        if (unit != byName.end() && !keys.contains(target) && !inProgress.contains(unit->second->name)) {
          // The view is taken from the unit's own name, since `target` belongs to a frame that is
          // popped before the set goes away.
          inProgress.insert(unit->second->name);
          // Pushing may move the frames, so `top` is not valid after this; the loop fetches it
          // again.
          stack.push_back(frameOf(unit->second));
        }
        continue;
      }
      // All imports have been visited by now. If A imports B and B imports C, the keys come in the
      // order C, B, A: an edit to C changes all three, while one to A changes A's alone, unless A
      // declares for the whole program.
      sha256::Hasher h;
      digestField(h, program);
      field(h, top.unit->name);
      digestField(h, textDigest(top.unit->name));
      for (const std::string& target : top.imports) {
        field(h, target);
        auto known = keys.find(target);
        field(h, known == keys.end() ? std::string_view() : std::string_view(known->second));
      }
      keys.emplace(top.unit->name, sha256::toHex(h.finish()));
      stack.pop_back();
    }
  }
  return keys;
}

}  // namespace tavrine::phase0
