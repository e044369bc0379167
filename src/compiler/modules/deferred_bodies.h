// The bodies of standard functions, read and qualified only when something
// reads them. A program that replays most of its standard functions
// (assembly/standard_replay.h) never reads their bodies: loading a standard
// module reads its declarations alone (modules/standard_images.h), and each
// body that lowering needs is read from its own image and qualified then.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/modules/linked_unit.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

class deferredBodies final : public deferredBodySource {
 public:
  // Whether the standard module at `path`, about to load, is read from its
  // declarations: while the standard modules loaded, it with them, are all
  // among those of some probe. Past that nothing is replayed, and the
  // modules still to load are read whole.
  bool admits(const std::string& path);
  // The unit, loaded into `units`, was read from its declarations; `bodies`
  // holds, by position among its parsed forms, the image of each form
  // whose body is pending.
  void add(const unitTable& units, linkedUnit& unit, std::string_view text,
           const std::vector<std::string_view>& bodies);
  // From now on a declaration filled is qualified, as its name already is.
  void qualifyWhenFilled() { qualify_ = true; }
  // Whether the unit's name tables are still needed to qualify bodies.
  bool needs(const linkedUnit& unit) const;

  bool pending(const phase0::Form& declaration) const override;
  void fill(phase0::Form& declaration) override;
  void fillAll() override;
  void settle() override;

 private:
  struct body {
    linkedUnit* unit;
    std::string_view image;
    size_t sourceBytes;
  };
  struct module {
    linkedUnit* unit;
    std::string_view text;
  };
  void place(phase0::Form& declaration, const body& where, std::optional<phase0::Form> whole);

  const unitTable* units_ = nullptr;
  std::unordered_map<const phase0::Form*, body> pending_;
  std::vector<module> modules_;
  std::set<std::string> loaded_;
  bool covered_ = true;
  bool qualify_ = false;
  bool settled_ = false;
};

}  // namespace tavrine::compiler
