// Stylesheet elements of a rendered view: each subtree becomes one node
// holding its compiled, scoped CSS. Both walks use explicit stacks, so a
// deep view cannot overflow the C++ stack.
#include "appvm/session.h"

namespace tavrine::appvm {

Result<viewstyle::SheetNode> portableSheetNode(const View& view) {
  viewstyle::SheetNode root;
  std::vector<std::pair<const View*, viewstyle::SheetNode*>> work{{&view, &root}};
  while (!work.empty()) {
    auto [node, sheet] = work.back();
    work.pop_back();
    if (!node->Key.empty() || node->hasEvents()) return fail(node->Tag + " does not accept keys or events");
    sheet->tag = node->Tag;
    sheet->text = node->Text;
    if (node->Props) {
      sheet->props = value::make<value::Map>();
      for (const PropertyEntry& e : *node->Props) sheet->props->entries.emplace(e.name, e.value);
    }
    sheet->children.resize(node->childCount());
    // Reversed, so that the children are visited in order.
    for (size_t i = node->childCount(); i-- > 0;) work.push_back({&node->child(i), &sheet->children[i]});
  }
  return root;
}

Result<bool> normalizePortableStylesheets(std::string_view scope, View& view) {
  bool found = false;
  std::vector<View*> work{&view};
  while (!work.empty()) {
    View* node = work.back();
    work.pop_back();
    if (node->Tag == "media-rule" || node->Tag == "style-rule") return fail(node->Tag + " must be a stylesheet child");
    if (node->Tag == "stylesheet") {
      auto sheet = portableSheetNode(*node);
      if (!sheet) return std::unexpected(sheet.error());
      auto css = viewstyle::CompileStylesheet(*sheet, scope);
      if (!css) return std::unexpected(css.error());
      View compiled;
      compiled.Tag = "stylesheet";
      compiled.Text = std::move(*css);
      *node = std::move(compiled);
      found = true;
      continue;
    }
    for (size_t i = node->childCount(); i-- > 0;) work.push_back(&node->Children->items[i]);
  }
  return found;
}

}  // namespace tavrine::appvm
