// The view part of preparation: one descriptor slot per constant, each
// distinct metadata text parsed once, identities kept per constant.
#include <memory>
#include <string_view>
#include <unordered_map>

#include "bytecode/vm/prepare.h"
#include "value/views.h"

namespace tavrine::bytecode::vm {

namespace {

// Of the tags the compiler emits, "stylesheet", "style-rule" and
// "media-rule" pass and "pixel-text" does not.
bool stylesheetLike(std::string_view tag) {
  return tag.size() == 10 && (static_cast<unsigned char>(tag[0]) & 1) != 0;
}

}  // namespace

void prepareViewDescriptors(Module& m) {
  std::unordered_map<std::string_view, std::shared_ptr<const value::ViewDescriptor>> parsed;
  for (const Function& fn : m.Functions) {
    for (const Instruction& in : fn.Code) {
      if (in.Op != Opcode::MAKE_VIEW || in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) continue;
      const Constant& c = m.Constants[in.Imm];
      if (c.Kind != ConstantKind::String) continue;
      if (m.plans.viewDescriptors.empty()) m.plans.viewDescriptors.resize(m.Constants.size());
      std::shared_ptr<const value::ViewDescriptor>& slot = m.plans.viewDescriptors[in.Imm];
      if (!slot || !slot->valid) {
        auto [it, fresh] = parsed.try_emplace(c.String);
        if (fresh) it->second = std::make_shared<const value::ViewDescriptor>(value::parseViewDescriptor(c.String));
        auto own = std::make_shared<value::ViewDescriptor>(*it->second);
        own->identity = static_cast<uint32_t>(in.Imm) + 1;
        slot = std::move(own);
      }
      if (stylesheetLike(slot->tag)) m.hasStylesheetViews = true;
    }
  }
}

}  // namespace tavrine::bytecode::vm
