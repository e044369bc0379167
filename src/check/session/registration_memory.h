// What the first two registration passes entered for a module, kept for the
// next check of the same project. A language server registers the whole
// program after every edit; most modules are unchanged, and entering their
// records, variants, protocols and functions as they were is cheaper than
// reading their declarations again.
//
// Those passes read of a module only its own forms, its import aliases and
// selections, and the tables under its own qualified names (resolution
// never asks whether what it names exists). So a module whose forms are the
// very objects registered last time (the parse is shared between checks),
// with the same imports and selections, enters the same entries. The kept
// registration holds a share of those forms, so no later parse can take
// their addresses.
//
// Only a module whose two passes gave no diagnostic is kept: a failing
// declaration leaves part of it entered, and the next check reads it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/session/session.h"
#include "expander/module_unit.h"
#include "support/bounded_cache.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

// The entries one module's first two passes made, as registration left them
// (before the checker fills in types, before any bytecode or walk plan).
struct ModuleRegistration {
  // What they were read from.
  std::vector<const Form*> forms;
  std::map<std::string, std::string> imports;
  std::map<std::string, selectedImport> selections;
  std::vector<FormStorage> storage;
  // Every form is a record, variant, protocol, def, async def, test or
  // intrinsic: the third and fourth passes find nothing to do in it.
  bool onlyDeclarations = false;
  // Pass 1.
  std::vector<std::pair<std::string, recordType>> records;
  std::vector<std::pair<std::string, variantType>> variants;
  std::vector<std::pair<std::string, variantCase>> constructors;
  std::vector<std::pair<std::string, std::string>> constructorTypes;
  std::vector<std::pair<std::string, protocolType>> protocols;
  std::vector<std::pair<std::string, protocolMethod>> protocolMethods;
  // Pass 2.
  std::vector<std::pair<std::string, function>> functions;
};

// Bounded by the estimated bytes it holds, the oldest module going first;
// one registration per module path. Shared between threads.
class RegistrationMemory {
 public:
  explicit RegistrationMemory(size_t byteBudget) : entries_({.bytes = byteBudget}) {}

  // The kept registration of `unit`, when it was read from the same forms,
  // imports and selections; else null.
  std::shared_ptr<const ModuleRegistration> find(const moduleUnit& unit) const;
  // Keeps what `session` holds under `unit`'s names, right after the second
  // pass, and returns it. `textBytes`: the size of the module's text,
  // standing for the parse the registration keeps alive.
  std::shared_ptr<const ModuleRegistration> keep(const moduleUnit& unit, const Session& session, size_t textBytes);

  // The modules whose declared types are known to name types in scope: the
  // ones a check found so under the same declared-type table
  // (`declaredTypeTable`) with the very registration they have now.
  // `registered`: by module, its registration in this check.
  using Registered = std::vector<std::pair<std::string, std::shared_ptr<const ModuleRegistration>>>;
  std::set<std::string, std::less<>> validated(const std::string& table, const Registered& registered) const;
  // After a check found every declared type in scope under `table`.
  void keepValidated(std::string table, const Registered& registered);
  size_t bytes() const;
  size_t size() const;
  // How many modules' registrations checks took over (for tests).
  void countTakenOver();
  uint64_t takenOver() const;

 private:
  mutable std::mutex lock_;
  // By module path; a module kept again is the newest.
  BoundedCache<std::string, std::shared_ptr<const ModuleRegistration>> entries_;
  uint64_t takenOver_ = 0;
  // Weak: a registration the budget dropped is no longer known.
  std::string validatedTable_;
  std::map<std::string, std::weak_ptr<const ModuleRegistration>, std::less<>> validated_;
};

// Everything the validation of one module's declared types reads besides
// its own declarations, as one text: the application's name, every record's
// and variant's name and count of type parameters, every protocol's name,
// every export list, and the owners of the variant cases and protocol
// methods (whether a type is exported may turn on them).
std::string declaredTypeTable(const Session& session);

// Enter a kept registration's entries of the first pass, or of the second.
void enterTypeDeclarations(Session& session, const ModuleRegistration& registration);
void enterFunctionDeclarations(Session& session, const ModuleRegistration& registration);

}  // namespace tavrine::check
