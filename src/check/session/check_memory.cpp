#include "check/session/check_memory.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "check/session/session.h"
#include "phase0/declaration_heads.h"
#include "support/bounded_cache.h"
#include "support/freed_memory.h"


namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

void digestField(sha256::Hasher& h, const sha256::Digest& d) {
  h.field(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Appends `v`'s bytes, lowest first: the same bytes on every machine.
template <class Int>
void appendBytes(std::string& out, Int v) {
  char bytes[sizeof(Int)];
  for (size_t i = 0; i < sizeof(Int); ++i)
    bytes[i] = static_cast<char>((static_cast<std::make_unsigned_t<Int>>(v) >> (8 * i)) & 0xff);
  out.append(bytes, sizeof bytes);
}

// A module that declares the application or implements a protocol changes
// what bodies anywhere in the program find.
bool declaresForAll(const moduleUnit& unit) {
  return std::any_of(unit.forms.begin(), unit.forms.end(), [](const Form* form) {
    const DeclarationInfo* row = findDeclaration(form->Head());
    return row && row->pass == kLastDeclarationPass;
  });
}

}  // namespace

std::shared_ptr<const ModuleBodies> CheckMemory::find(const std::string& key) const {
  std::lock_guard guard(lock_);
  const std::shared_ptr<const ModuleBodies>* kept = entries_.find(key);
  return kept ? *kept : nullptr;
}

void CheckMemory::keep(const std::string& key, ModuleBodies bodies) {
  const size_t bytes = moduleBodiesBytes(bodies) + 2 * key.size() + 64;
  auto shared = std::make_shared<const ModuleBodies>(std::move(bodies));
  std::vector<std::shared_ptr<const ModuleBodies>> evicted;  // freed after the lock
  const auto gone = [&](const std::string&, std::shared_ptr<const ModuleBodies>& old) {
    evicted.push_back(std::move(old));
  };
  std::lock_guard guard(lock_);
  // A key kept again is replaced where it stands in age; the newest stays
  // even when it alone is over the budget.
  entries_.assign(key, std::move(shared), bytes, gone);
  entries_.trim(gone);
}

void CheckMemory::countWalk() {
  std::lock_guard guard(lock_);
  ++walks_;
}

uint64_t CheckMemory::walks() const {
  std::lock_guard guard(lock_);
  return walks_;
}

void CheckMemory::countBodyWalks(uint64_t n) {
  std::lock_guard guard(lock_);
  bodyWalks_ += n;
}

uint64_t CheckMemory::bodyWalks() const {
  std::lock_guard guard(lock_);
  return bodyWalks_;
}

size_t CheckMemory::bytes() const {
  std::lock_guard guard(lock_);
  return entries_.bytes();
}

size_t CheckMemory::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

size_t moduleBodiesBytes(const ModuleBodies& bodies) {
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

namespace {

// Visits each unit once, after the units it imports; `imports` are the
// paths it imports (at either phase), sorted and distinct, whether or not
// they are among the units. On an explicit stack: a chain of imports may be
// as long as the loader allows.
void eachAfterImports(const std::vector<moduleUnit>& units,
                      const std::function<void(const moduleUnit&, const std::vector<std::string>&)>& visit) {
  std::unordered_map<std::string_view, const moduleUnit*> byName;
  for (const moduleUnit& unit : units) byName.emplace(unit.name, &unit);
  struct Frame {
    const moduleUnit* unit;
    std::vector<std::string> imports;
    size_t next = 0;
  };
  auto frameOf = [](const moduleUnit* unit) {
    Frame f{unit, {}, 0};
    for (const auto& [alias, target] : unit->imports) f.imports.push_back(target);
    for (const auto& [alias, target] : unit->syntaxImports) f.imports.push_back(target);
    std::sort(f.imports.begin(), f.imports.end());
    f.imports.erase(std::unique(f.imports.begin(), f.imports.end()), f.imports.end());
    return f;
  };
  // Entered units; the loader's cycle check rules out meeting one in progress.
  std::unordered_set<std::string_view> entered;
  for (const moduleUnit& root : units) {
    if (!entered.insert(root.name).second) continue;
    std::vector<Frame> stack;
    stack.push_back(frameOf(&root));
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.imports.size()) {
        auto unit = byName.find(top.imports[top.next++]);
        if (unit != byName.end() && entered.insert(unit->second->name).second) stack.push_back(frameOf(unit->second));
        continue;
      }
      visit(*top.unit, top.imports);
      stack.pop_back();
    }
  }
}

sha256::Digest textDigest(const TextDigests& digests, const std::string& name) {
  auto found = digests.find(name);
  // A standard module's text is the one built into this program.
  if (found == digests.end()) return sha256::digest("std:" + name);
  sha256::Hasher h;
  h.field("text");
  digestField(h, found->second);
  return h.finish();
}

// What a module's bodies see of another module when they read none of its
// bodies: its text without the bodies of its settled functions, each cut
// marked. A range that does not fit the text cuts nothing.
sha256::Digest declarationsDigest(std::string_view text, std::vector<std::pair<int32_t, int32_t>> bodies) {
  std::sort(bodies.begin(), bodies.end());
  sha256::Hasher h;
  size_t at = 0;
  for (const auto& [start, end] : bodies) {
    if (start < 0 || end < start || static_cast<size_t>(end) > text.size() || static_cast<size_t>(start) < at)
      continue;
    h.field(text.substr(at, static_cast<size_t>(start) - at));
    h.field("body cut here");
    at = static_cast<size_t>(end);
  }
  h.field(text.substr(at));
  return h.finish();
}

// The digests declarationsDigest made, by the text's digest and the cut
// ranges: what other modules see of a module changes only with those, and
// every check of a project would otherwise digest every plain module's
// whole text again. Shared by the checks of the process; the oldest goes
// first past the count (an entry is a few hundred bytes).
class DeclarationDigests {
 public:
  sha256::Digest of(std::string_view text, const sha256::Digest& textDigest,
                    std::vector<std::pair<int32_t, int32_t>> bodies) {
    std::sort(bodies.begin(), bodies.end());
    std::string key(reinterpret_cast<const char*>(textDigest.data()), textDigest.size());
    key.reserve(key.size() + bodies.size() * 8);
    for (const auto& [start, end] : bodies) {
      for (int32_t v : {start, end})
        appendBytes(key, v);
    }
    {
      std::lock_guard guard(lock_);
      if (const sha256::Digest* found = entries_.find(key)) return *found;
    }
    const sha256::Digest made = declarationsDigest(text, std::move(bodies));
    std::lock_guard guard(lock_);
    entries_.insert(std::move(key), made, 0, [](const std::string&, sha256::Digest&) {});
    return made;
  }

 private:
  std::mutex lock_;
  BoundedCache<std::string, sha256::Digest> entries_{{.count = 4096}};
};

DeclarationDigests& declarationDigests() {
  static DeclarationDigests* digests = new DeclarationDigests();  // lives to the end of the process
  return *digests;
}

// The fields a key is made of, each preceded by its length as a Hasher
// takes them: two lists of fields are the same bytes exactly when they are
// the same fields.
class Fields {
 public:
  // Room for a module's usual key at once.
  Fields() { bytes_.reserve(512); }
  void field(std::string_view bytes) {
    const uint64_t n = bytes.size();
    appendBytes(bytes_, n);
    bytes_.append(bytes);
  }
  void field(const sha256::Digest& d) { field(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// What was last made from a module's key fields, by the kind of key and
// the module: each check of a project makes every module's keys again, and
// for all but the edited modules from the very fields of the check before.
// `made` makes it from fields that differ; an entry is a few hundred bytes,
// and past the count the memo starts again. Shared by the checks of the
// process, whose projects may share module paths: the fields decide.
template <class Value>
class FieldMemo {
 public:
  template <class Make>
  Value of(std::string_view kind, std::string_view module, const Fields& fields, Make made) {
    std::string slot;
    slot.reserve(kind.size() + module.size() + 1);
    slot.append(kind).push_back('\0');
    slot.append(module);
    {
      std::lock_guard guard(lock_);
      if (auto found = entries_.find(slot); found != entries_.end() && found->second.fields == fields.bytes())
        return found->second.value;
    }
    Value value = made();
    std::lock_guard guard(lock_);
    if (entries_.size() >= 16384) entries_.clear();
    entries_.insert_or_assign(std::move(slot), Entry{fields.bytes(), value});
    return value;
  }

 private:
  struct Entry {
    std::string fields;
    Value value;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

class KeyMemo : public FieldMemo<sha256::Digest> {
 public:
  using FieldMemo::of;
  // Where the digest is of the fields themselves.
  sha256::Digest of(std::string_view kind, std::string_view module, const Fields& fields) {
    return of(kind, module, fields, [&] { return sha256::digest(fields.bytes()); });
  }
};

KeyMemo& keyMemo() {
  static KeyMemo* memo = new KeyMemo();  // lives to the end of the process
  return *memo;
}

// A module's text among key fields: its digest, or for a standard module
// (whose text is the one built into this program) its name.
void textFields(Fields& f, const TextDigests& digests, const std::string& name) {
  auto found = digests.find(name);
  if (found == digests.end()) {
    f.field("std");
    f.field(name);
    return;
  }
  f.field("text");
  f.field(found->second);
}

// Whether `word` occurs in `text` from `from` on, outside the `cut` ranges
// (sorted; a range that does not fit the text cuts nothing, as for the
// declarations digest), with neither a letter, a digit nor "_" right
// before or after it: a name written in a term is not glued to another.
bool occursOutside(std::string_view text, size_t from, const std::vector<std::pair<int32_t, int32_t>>& cut,
                   std::string_view word) {
  auto glued = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  auto occurs = [&](size_t start, size_t end) {
    const std::string_view part = text.substr(start, end > start ? end - start : 0);
    for (size_t at = part.find(word); at != std::string_view::npos; at = part.find(word, at + 1)) {
      const size_t after = at + word.size();
      if ((at > 0 && glued(part[at - 1])) || (after < part.size() && glued(part[after]))) continue;
      return true;
    }
    return false;
  };
  size_t at = std::min(from, text.size());
  for (const auto& [start, end] : cut) {
    if (start < 0 || end < start || static_cast<size_t>(end) > text.size()) continue;
    if (static_cast<size_t>(end) <= at) continue;
    if (static_cast<size_t>(start) > at && occurs(at, static_cast<size_t>(start))) return true;
    at = std::max(at, static_cast<size_t>(end));
  }
  return occurs(at, text.size());
}

// The imports whose declarations a plain module's own declarations can
// name, so that what its importers see of it follows what they declare:
// every module it selects names from or imports for its syntax, and every
// alias its text names after the first declaring form (from `from`),
// outside the settled bodies (`cut`). Resolution takes a name that is
// neither selected nor an alias's as the module's own, so a declaration
// reaches no other import. An alias is looked for as a word anywhere,
// comments and strings too: a wider set only costs walks. In the order of
// `imports`, among them.
std::vector<std::string> importsDeclarationsName(const moduleUnit& unit, std::string_view text,
                                                 std::optional<int32_t> from,
                                                 const std::vector<std::pair<int32_t, int32_t>>& cut,
                                                 const std::vector<std::string>& imports) {
  if (!from || *from < 0) return imports;
  std::set<std::string, std::less<>> named;
  for (const auto& [alias, target] : unit.syntaxImports) named.insert(target);
  for (const auto& [name, selected] : unit.selections) named.insert(selected.module);
  for (const auto& [name, selected] : unit.syntaxSelections) named.insert(selected.module);
  std::vector<std::pair<int32_t, int32_t>> sorted = cut;
  std::sort(sorted.begin(), sorted.end());
  std::set<std::string, std::less<>> aliased;
  for (const auto& [alias, target] : unit.imports) {
    aliased.insert(target);
    if (named.contains(target)) continue;
    if (alias.empty() || occursOutside(text, static_cast<size_t>(*from), sorted, alias)) named.insert(target);
  }
  std::vector<std::string> out;
  for (const std::string& target : imports)
    if (named.contains(target) || !aliased.contains(target)) out.push_back(target);
  return out;
}

FieldMemo<std::vector<std::string>>& namedImportsMemo() {
  static auto* memo = new FieldMemo<std::vector<std::string>>();  // lives to the end of the process
  return *memo;
}

}  // namespace

TextDigests moduleTextDigests(const std::map<std::string, std::string>& sources) {
  TextDigests out;
  for (const auto& [name, text] : sources) out.emplace(name, sha256::digest(text));
  return out;
}

sha256::Digest programCheckDigest(const std::vector<moduleUnit>& units, const TextDigests& digests,
                                  std::string_view entry, const std::vector<std::string>& arguments) {
  sha256::Hasher whole;
  whole.field(entry);
  whole.field(std::to_string(arguments.size()));
  for (const std::string& argument : arguments) whole.field(argument);
  std::vector<const moduleUnit*> forAll;
  for (const moduleUnit& unit : units)
    if (declaresForAll(unit)) forAll.push_back(&unit);
  std::sort(forAll.begin(), forAll.end(), [](const moduleUnit* a, const moduleUnit* b) { return a->name < b->name; });
  for (const moduleUnit* unit : forAll) {
    whole.field(unit->name);
    digestField(whole, textDigest(digests, unit->name));
  }
  return whole.finish();
}

ClosureDigests moduleClosureDigests(const std::vector<moduleUnit>& units, const TextDigests& digests) {
  ClosureDigests closures;
  eachAfterImports(units, [&](const moduleUnit& unit, const std::vector<std::string>& imports) {
    Fields f;
    f.field(unit.name);
    textFields(f, digests, unit.name);
    for (const std::string& target : imports) {
      f.field(target);
      auto known = closures.find(target);
      if (known == closures.end()) f.field("");
      else f.field(known->second);
    }
    closures.emplace(unit.name, keyMemo().of("closure", unit.name, f));
  });
  return closures;
}

std::string moduleCheckKey(const sha256::Digest& program, const ClosureDigests& closures, const std::string& module) {
  auto found = closures.find(module);
  if (found == closures.end()) return {};
  Fields f;
  f.field("content");
  f.field(program);
  f.field(module);
  f.field(found->second);
  return sha256::toHex(keyMemo().of("content", module, f));
}

std::map<std::string, std::string> moduleExpansionKeys(const std::vector<moduleUnit>& units, const TextDigests& digests,
                                                       const ClosureDigests& closures) {
  std::set<std::string_view> plain;
  for (const moduleUnit& unit : units)
    if (plainModule(unit)) plain.insert(unit.name);
  std::map<std::string, std::string> keys;
  eachAfterImports(units, [&](const moduleUnit& unit, const std::vector<std::string>& imports) {
    Fields f;
    f.field(unit.name);
    textFields(f, digests, unit.name);
    for (const std::string& target : imports) {
      f.field(target);
      auto known = closures.find(target);
      if (plain.contains(target)) f.field("plain");
      else if (known == closures.end()) f.field("");
      else f.field(known->second);
    }
    keys.emplace(unit.name, sha256::toHex(keyMemo().of("expansion", unit.name, f)));
  });
  return keys;
}

std::shared_ptr<const ExpandedModule> CheckMemory::findExpansion(const std::string& path,
                                                                 const std::string& key) const {
  std::lock_guard guard(lock_);
  auto found = expansions_.find(path);
  if (found == expansions_.end() || found->second.key != key) return nullptr;
  return found->second.expansion;
}

void CheckMemory::keepExpansion(const std::string& path, std::string key,
                                std::shared_ptr<const ExpandedModule> expansion) {
  std::lock_guard guard(lock_);
  ++expansionWalks_;
  KeptExpansion& kept = expansions_[path];
  // A module whose text changed since the last check is being edited: its
  // expansion would only be replaced at the next check, and beside the
  // next one it holds as much memory again. It is kept once a check finds
  // the same text again.
  // What it made form by form stays for the next check's unchanged forms:
  // they share it rather than holding a copy.
  std::shared_ptr<const ExpandedModule> byForm = expansion && expansion->byForm ? expansion : nullptr;
  if (!kept.key.empty() && kept.key != key) expansion = nullptr;
  kept = KeptExpansion{std::move(key), std::move(expansion), std::nullopt, std::move(byForm)};
}

std::shared_ptr<const ExpandedModule> CheckMemory::findFormExpansions(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto found = expansions_.find(path);
  return found == expansions_.end() ? nullptr : found->second.byForm;
}

void CheckMemory::countFormWalks(uint64_t walked, uint64_t taken) {
  std::lock_guard guard(lock_);
  formWalks_ += walked;
  formsTaken_ += taken;
}

uint64_t CheckMemory::formWalks() const {
  std::lock_guard guard(lock_);
  return formWalks_;
}

uint64_t CheckMemory::formsTaken() const {
  std::lock_guard guard(lock_);
  return formsTaken_;
}

size_t CheckMemory::expansions() const {
  std::lock_guard guard(lock_);
  return expansions_.size();
}

std::optional<std::optional<WrittenBodies>> CheckMemory::writtenBodies(const std::string& path,
                                                                       const ExpandedModule* expansion) const {
  std::lock_guard guard(lock_);
  auto found = expansions_.find(path);
  if (found == expansions_.end() || found->second.expansion.get() != expansion) return std::nullopt;
  return found->second.bodies;
}

void CheckMemory::keepWrittenBodies(const std::string& path, const ExpandedModule* expansion,
                                    std::optional<WrittenBodies> bodies) {
  std::lock_guard guard(lock_);
  auto found = expansions_.find(path);
  if (found != expansions_.end() && found->second.expansion.get() == expansion) found->second.bodies = std::move(bodies);
}

std::shared_ptr<Session> CheckMemory::takeTransformerSession(const std::string& key) {
  std::lock_guard guard(lock_);
  auto found = transformerSessions_.find(key);
  if (found == transformerSessions_.end()) return nullptr;
  std::shared_ptr<Session> session = std::move(found->second);
  transformerSessions_.erase(found);
  std::erase(transformerSessionOrder_, key);
  ++transformerSessionsTaken_;
  return session;
}

void CheckMemory::keepTransformerSession(std::string key, std::shared_ptr<Session> session) {
  std::vector<std::shared_ptr<Session>> gone;  // freed after the lock
  std::lock_guard guard(lock_);
  if (auto found = transformerSessions_.find(key); found != transformerSessions_.end()) {
    gone.push_back(std::move(found->second));
    std::erase(transformerSessionOrder_, key);
  }
  transformerSessionOrder_.push_back(key);
  transformerSessions_.insert_or_assign(std::move(key), std::move(session));
  constexpr size_t kKept = 4;
  while (transformerSessionOrder_.size() > kKept) {
    auto oldest = transformerSessions_.find(transformerSessionOrder_.front());
    gone.push_back(std::move(oldest->second));
    transformerSessions_.erase(oldest);
    transformerSessionOrder_.erase(transformerSessionOrder_.begin());
  }
}

uint64_t CheckMemory::transformerSessionsTaken() const {
  std::lock_guard guard(lock_);
  return transformerSessionsTaken_;
}

uint64_t CheckMemory::expansionWalks() const {
  std::lock_guard guard(lock_);
  return expansionWalks_;
}

bool plainModule(const moduleUnit& unit) {
  if (!unit.syntaxForms.empty()) return false;
  for (const auto& [alias, target] : unit.syntaxImports)
    if (!target.starts_with("std/")) return false;
  return std::none_of(unit.forms.begin(), unit.forms.end(), [](const Form* form) {
    std::string_view head = form->Head();
    return head == "macro" || head == "const";
  });
}

std::map<std::string, std::string> moduleInterfaceKeys(
    const std::vector<moduleUnit>& units, const std::map<std::string, std::string>& sources,
    const TextDigests& digests, const sha256::Digest& program, const std::set<std::string, std::less<>>& plain,
    const std::map<std::string, std::vector<std::pair<int32_t, int32_t>>, std::less<>>& settledBodies,
    const std::map<std::string, int32_t, std::less<>>& declarationsFrom,
    std::map<std::string, sha256::Digest>* declarations) {
  // By module: the digest of what other modules see of it, and of what they
  // see through it of the modules its declarations name, present when all
  // it imports is plain.
  std::map<std::string, sha256::Digest> seen;
  // By module: the digest of what its own bodies see of the declarations,
  // its own and its imports'.
  std::map<std::string, sha256::Digest> viewed;
  std::map<std::string, std::string> keys;
  eachAfterImports(units, [&](const moduleUnit& unit, const std::vector<std::string>& imports) {
    auto source = sources.find(unit.name);
    const bool standard = source == sources.end();
    if (!standard && !plain.contains(unit.name)) return;
    for (const std::string& target : imports) {
      if (seen.contains(target)) continue;
      // A standard module imported for the syntax phase alone is not among
      // the units; like every standard module it is the same in every check.
      if (!target.starts_with("std/") || sources.contains(target)) return;
      sha256::Hasher std;
      std.field(target);
      std.field("std");
      seen.emplace(target, std.finish());
    }
    // What other modules see of this one follows from its text, the cut
    // bodies and what the imports its declarations name show: looked up by
    // those, and digested from its declarations when they differ from the
    // last check's.
    static const std::vector<std::pair<int32_t, int32_t>> none;
    auto bodies = settledBodies.find(unit.name);
    const std::vector<std::pair<int32_t, int32_t>>& cut = bodies == settledBodies.end() ? none : bodies->second;
    auto digest = standard ? digests.end() : digests.find(unit.name);
    Fields inputs;
    inputs.field(unit.name);
    if (standard) {
      inputs.field("std");
    } else if (digest == digests.end()) {
      inputs.field("text as it stands");
      inputs.field(source->second);
    } else {
      inputs.field(digest->second);
    }
    std::optional<int32_t> from;
    if (!standard) {
      std::string ranges;
      ranges.reserve(cut.size() * 8 + 4);
      auto put = [&](int32_t v) { appendBytes(ranges, v); };
      for (const auto& [start, end] : cut) {
        put(start);
        put(end);
      }
      inputs.field(ranges);
      if (auto first = declarationsFrom.find(unit.name); first != declarationsFrom.end()) from = first->second;
      Fields start;
      if (from) {
        ranges.clear();
        put(*from);
        start.field(ranges);
      }
      inputs.field(start.bytes());
      for (const std::string& target : imports) inputs.field(target);
    }
    // A standard module's declarations are the same in every check, and so
    // is all it imports.
    const std::vector<std::string> named =
        standard ? imports
        : digest == digests.end()
            ? importsDeclarationsName(unit, source->second, from, cut, imports)
            : namedImportsMemo().of("named imports", unit.name, inputs,
                                    [&] { return importsDeclarationsName(unit, source->second, from, cut, imports); });
    Fields key;
    key.field("interface");
    key.field(program);
    key.field(unit.name);
    textFields(key, digests, unit.name);
    for (const std::string& target : named) {
      inputs.field(target);
      inputs.field(seen.at(target));
    }
    const sha256::Digest own = keyMemo().of("declarations", unit.name, inputs, [&] {
      sha256::Hasher h;
      h.field(unit.name);
      if (standard) h.field("std");
      else
        digestField(h, digest == digests.end() ? declarationsDigest(source->second, cut)
                                               : declarationDigests().of(source->second, digest->second, cut));
      for (const std::string& target : named) {
        h.field(target);
        digestField(h, seen.at(target));
      }
      return h.finish();
    });
    Fields view;
    view.field("bodies");
    view.field(own);
    for (const std::string& target : imports) {
      key.field(target);
      key.field(seen.at(target));
      view.field(target);
      view.field(seen.at(target));
    }
    seen.emplace(unit.name, own);
    if (!standard) viewed.emplace(unit.name, keyMemo().of("viewed", unit.name, view));
    keys.emplace(unit.name, sha256::toHex(keyMemo().of("interface", unit.name, key)));
  });
  if (declarations)
    for (const auto& [name, digest] : viewed) declarations->emplace(name, digest);
  return keys;
}

std::string functionKeyPrefix(const sha256::Digest& program, const sha256::Digest& declarations) {
  sha256::Hasher h;
  h.field("function");
  digestField(h, program);
  digestField(h, declarations);
  return sha256::toHex(h.finish());
}

std::string functionCheckKey(std::string_view prefix, std::string_view text, std::string_view name,
                             std::pair<int32_t, int32_t> form, std::pair<int32_t, int32_t> body) {
  auto fits = [&](std::pair<int32_t, int32_t> r) {
    return r.first >= 0 && r.second >= r.first && static_cast<size_t>(r.second) <= text.size();
  };
  if (!fits(form) || !fits(body)) return {};
  // The declaring form and the body, and whatever lies between them, as
  // they stand: a function's text is a few hundred bytes, and digesting
  // every function of a project at its first check would cost more than
  // the longer keys.
  const int32_t from = std::min(form.first, body.first), to = std::max(form.second, body.second);
  std::string key;
  key.reserve(prefix.size() + name.size() + static_cast<size_t>(to - from) + 24);
  key += prefix;
  key += '\0';
  key += std::to_string(name.size());
  key += ':';
  key += name;
  key += std::string_view(text).substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  return key;
}

}  // namespace tavrine::check
