#include "viewstyle/style.h"

namespace tavrine::viewstyle {

SheetNode::SheetNode() = default;
SheetNode::SheetNode(SheetNode&&) noexcept = default;
SheetNode& SheetNode::operator=(SheetNode&&) noexcept = default;

// Children are moved onto a work list before they die, so every node is
// destroyed with no children left and the stack stays flat at any depth.
SheetNode::~SheetNode() {
  if (children.empty()) return;
  std::vector<SheetNode> pending = std::move(children);
  while (!pending.empty()) {
    SheetNode last = std::move(pending.back());
    pending.pop_back();
    for (SheetNode& c : last.children) pending.push_back(std::move(c));
    last.children.clear();
  }
}

}  // namespace tavrine::viewstyle
