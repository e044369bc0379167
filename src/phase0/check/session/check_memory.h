// What checks of one project learn for the next: the outcome of each
// function body by the key of its module. A language server checks the same
// program after every edit; most of its modules, and everything they
// import, are unchanged, and their bodies need not be walked again.
//
// A module's key covers its own text, the keys of the modules it imports
// (so every module it reaches), and what every body of the program reads
// whatever it imports: the entry, the arguments, the application and the
// protocol implementations (the texts of the modules that declare them).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phase0/check/checker/body_reuse.h"
#include "phase0/expander/module_unit.h"

namespace tavrine::phase0 {

// Bounded by the estimated bytes it holds; the oldest module goes first.
// Shared between threads.
class CheckMemory {
 public:
  explicit CheckMemory(size_t byteBudget) : budget_(byteBudget) {}

  std::shared_ptr<const ModuleBodies> find(const std::string& key) const;
  void keep(const std::string& key, ModuleBodies bodies);
  size_t bytes() const;
  size_t size() const;

 private:
  struct Kept {
    std::shared_ptr<const ModuleBodies> bodies;
    size_t bytes = 0;
  };
  mutable std::mutex lock_;
  std::map<std::string, Kept> entries_;
  std::deque<std::string> order_;
  size_t bytes_ = 0;
  size_t budget_;
};

// The estimated bytes one module's outcomes hold.
size_t moduleBodiesBytes(const ModuleBodies& bodies);

// Every unit's key, by module path. `units` are the expanded units of one
// graph; `sources` the texts of its non-standard modules.
std::map<std::string, std::string> moduleCheckKeys(const std::vector<moduleUnit>& units,
                                                   const std::map<std::string, std::string>& sources,
                                                   std::string_view entry, const std::vector<std::string>& arguments);

}  // namespace tavrine::phase0
