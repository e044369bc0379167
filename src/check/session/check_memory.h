// What checks of one project learn for the next: the outcome of each
// function body by the key of its module. A language server checks the same
// program after every edit; most of its modules, and everything they
// import, are unchanged, and their bodies need not be walked again.
//
// Outcomes are kept under three kinds of key (below): one over the module's
// text and everything it imports, one over its text and only the
// declarations of what it imports, for the outcomes that depend on no more,
// and, one body at a time, one over the body's own text and the
// declarations of its module and of what it imports, so that an edit inside
// one body walks that body again and not its neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/checker/body_reuse.h"
#include "check/session/registration_memory.h"
#include "expander/expander.h"
#include "check/session/written_bodies.h"
#include "expander/module_unit.h"
#include "support/bounded_cache.h"
#include "support/sha256.h"

namespace tavrine::check {

using namespace tavrine::expander;

struct Session;

// Bounded by the estimated bytes it holds; the oldest module goes first.
// Shared between threads.
class CheckMemory {
 public:
  // The modules' registrations get a budget of the same size beside it.
  explicit CheckMemory(size_t byteBudget)
      : entries_({.bytes = byteBudget, .noteFreed = true}), registrations_(byteBudget) {}

  std::shared_ptr<const ModuleBodies> find(const std::string& key) const;
  void keep(const std::string& key, ModuleBodies bodies);
  size_t bytes() const;
  size_t size() const;
  // How many modules' bodies the checks using this memory walked rather
  // than took over (for tests of what an edit reaches).
  void countWalk();
  uint64_t walks() const;
  // How many function bodies those checks walked.
  void countBodyWalks(uint64_t n);
  uint64_t bodyWalks() const;
  RegistrationMemory& registrations() { return registrations_; }
  // The expansion of the module at `path` kept under `key`, or null. One
  // expansion is kept a module path, the last one made, and only while the
  // module's text stays as the check before found it: a module edited over
  // and over holds none, and is expanded once more when the edits move on.
  std::shared_ptr<const ExpandedModule> findExpansion(const std::string& path, const std::string& key) const;
  void keepExpansion(const std::string& path, std::string key, std::shared_ptr<const ExpandedModule> expansion);
  size_t expansions() const;
  // The last expansion made of the module at `path`, whatever its text, when
  // it was made one written form at a time: a check of an edited text takes
  // over what its unchanged forms made.
  std::shared_ptr<const ExpandedModule> findFormExpansions(const std::string& path) const;
  // How many written forms the checks expanded by walking them, and how many
  // they took over from an earlier expansion of another text.
  void countFormWalks(uint64_t walked, uint64_t taken);
  uint64_t formWalks() const;
  uint64_t formsTaken() const;
  // How many modules the checks expanded by walking them (rather than
  // taking over their expansion), for tests of what an edit reaches.
  uint64_t expansionWalks() const;
  // Whether the kept `expansion` of the module at `path` rewrote only what
  // lies in its bodies (and where they stand as written), once a check
  // found it: a module taken over is compared with its written forms once.
  std::optional<std::optional<WrittenBodies>> writtenBodies(const std::string& path,
                                                            const ExpandedModule* expansion) const;
  void keepWrittenBodies(const std::string& path, const ExpandedModule* expansion,
                         std::optional<WrittenBodies> bodies);
  // A transformer session a run over the same standard modules left
  // (transformer_session.h), taken out so that no other run uses it at the
  // same time, or null; and one given back when its run ended. A few are
  // kept, the last given back.
  std::shared_ptr<Session> takeTransformerSession(const std::string& key);
  void keepTransformerSession(std::string key, std::shared_ptr<Session> session);
  // How many runs took one up, for tests.
  uint64_t transformerSessionsTaken() const;

 private:
  mutable std::mutex lock_;
  // By key; a key kept again keeps its age.
  BoundedCache<std::string, std::shared_ptr<const ModuleBodies>> entries_;
  uint64_t walks_ = 0;
  uint64_t bodyWalks_ = 0;
  RegistrationMemory registrations_;
  struct KeptExpansion {
    std::string key;
    std::shared_ptr<const ExpandedModule> expansion;
    std::optional<std::optional<WrittenBodies>> bodies;
    std::shared_ptr<const ExpandedModule> byForm;  // the last one made, if made form by form
  };
  std::map<std::string, KeptExpansion, std::less<>> expansions_;
  std::map<std::string, std::shared_ptr<Session>> transformerSessions_;
  std::vector<std::string> transformerSessionOrder_;  // oldest first
  uint64_t transformerSessionsTaken_ = 0;
  uint64_t expansionWalks_ = 0;
  uint64_t formWalks_ = 0;
  uint64_t formsTaken_ = 0;
};

// The estimated bytes one module's outcomes hold.
size_t moduleBodiesBytes(const ModuleBodies& bodies);

// The digests of the texts of a graph's non-standard modules, by path.
using TextDigests = std::map<std::string, sha256::Digest>;
TextDigests moduleTextDigests(const std::map<std::string, std::string>& sources);

// What every body of the program reads whatever it imports: the entry,
// the arguments, and the texts of the modules that declare the application
// or implement a protocol. `units` are the expanded units of one graph.
sha256::Digest programCheckDigest(const std::vector<moduleUnit>& units, const TextDigests& digests,
                                  std::string_view entry, const std::vector<std::string>& arguments);

// By module path, a digest of its text and of what it imports, to the last
// module, at either phase.
using ClosureDigests = std::map<std::string, sha256::Digest>;
ClosureDigests moduleClosureDigests(const std::vector<moduleUnit>& units, const TextDigests& digests);

// By module path, the key of its kept expansion: its text and, of each
// module it imports at either phase, its closure. An import that declares
// no macro and no syntax block (a plain one) gives an expansion nothing but
// its name: what the expander looks for in an import is its macros.
std::map<std::string, std::string> moduleExpansionKeys(const std::vector<moduleUnit>& units, const TextDigests& digests,
                                                       const ClosureDigests& closures);

// A module's content key: `program` and its closure. Any outcome may be
// taken over under it. Empty for a module without a closure digest.
std::string moduleCheckKey(const sha256::Digest& program, const ClosureDigests& closures, const std::string& module);

// Before expansion: whether nothing in the module's text runs at check time
// (no macros, no syntax block, no syntax import outside the standard
// modules, no constants), so that what another module's bodies see of it
// are its declarations as written.
bool plainModule(const moduleUnit& unit);

// The interface keys of the units whose every import, to the last module,
// is plain or standard: the unit's own text and, of each module it imports,
// what that module's declarations show: its text without the bodies of the
// settled functions (`settledBodies`: by module, the byte ranges of those
// bodies) and, of the modules it imports, what it names of them in those
// declarations, followed as far as declarations name another module. Only
// an outcome with no diagnostic whose walk read no other module's body may
// be taken over under it: such an outcome cannot depend on those bodies,
// nor on where anything in another module stands, nor on a module no
// declaration it reads names. `declarationsFrom` gives by module where its
// first declaring form begins (as written); a module without one is taken
// to name every import. `declarations`, when given, gets by module the
// digest of what its bodies see: its own text without the settled bodies
// and what its imports show, for the same modules.
std::map<std::string, std::string> moduleInterfaceKeys(
    const std::vector<moduleUnit>& units, const std::map<std::string, std::string>& sources,
    const TextDigests& digests, const sha256::Digest& program, const std::set<std::string, std::less<>>& plain,
    const std::map<std::string, std::vector<std::pair<int32_t, int32_t>>, std::less<>>& settledBodies,
    const std::map<std::string, int32_t, std::less<>>& declarationsFrom,
    std::map<std::string, sha256::Digest>* declarations = nullptr);

// What the keys of one module's functions begin with: `program` and the
// module's `declarations` digest (as moduleInterfaceKeys gives it).
std::string functionKeyPrefix(const sha256::Digest& program, const sha256::Digest& declarations);

// One function's key: its module's `prefix`, its name and its own text (the
// byte ranges of its declaring form and of its body, in the module's
// `text`). Only an outcome with no diagnostic whose walk read no body but
// its own may be taken over under it: such an outcome depends on that body
// and on the declarations alone, and says nothing of where anything
// stands. Empty when a range does not fit the text.
std::string functionCheckKey(std::string_view prefix, std::string_view text, std::string_view name,
                             std::pair<int32_t, int32_t> form, std::pair<int32_t, int32_t> body);

}  // namespace tavrine::check
