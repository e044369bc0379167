// Stylesheets to one CSS text. The rule and byte bounds are checked as each
// rule is added, inside media rules too, so an oversized sheet stops at the
// first rule that crosses them.
#include <utility>

#include "support/unicode.h"
#include "viewstyle/css_text.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle {
namespace {

constexpr std::string_view kChildren = "stylesheet children must be style-rule or media-rule";

// An absent map and an empty one are the same: no properties.
bool hasProps(const SheetNode& n) { return n.props && !n.props->entries.empty(); }
bool isTextNode(const SheetNode& n) { return n.tag.empty() && !hasProps(n) && n.children.empty(); }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isElementChar(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

bool validScope(std::string_view scope) {
  if (!scope.starts_with("tvn-") || scope.size() == 4) return false;
  for (char c : scope.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

class SheetCompiler {
 public:
  explicit SheetCompiler(std::string_view scope) : scope_(scope) {}

  // One child of the stylesheet, or of a media rule when `pending` holds
  // that rule's text so far.
  Result<void> child(const SheetNode& node, std::string* pending) {
    if (node.tag == "style-rule") return styleRule(node, pending);
    if (node.tag == "media-rule") {
      if (pending) return fail("media-rule requires one condition String and style-rule children");
      return mediaRule(node);
    }
    return fail(std::string(kChildren));
  }

  std::string take() { return std::move(out_); }

 private:
  Result<void> styleRule(const SheetNode& node, std::string* pending) {
    if (!node.text.empty() || node.children.size() != 1 || !isTextNode(node.children.front()))
      return fail("style-rule requires exactly one selector String");
    Result<std::string> selector = checkedCSSHeader("style-rule selector", node.children.front().text);
    if (!selector) return std::unexpected(selector.error());
    Result<std::string> declarations = formatDict(node.props.get());
    if (!declarations) return std::unexpected(declarations.error());
    if (declarations->empty()) return fail("style-rule requires at least one property");
    if (declarations->find('<') != std::string::npos)
      return fail("style-rule property contains a forbidden CSS delimiter");
    Result<std::string> scoped = scopedSelector(scope_, *selector);
    if (!scoped) return std::unexpected(scoped.error());
    if (++rules_ > kMaxStylesheetRules)
      return fail("stylesheet exceeds " + std::to_string(kMaxStylesheetRules) + " rules");
    // A media rule's closing brace is owed already.
    const size_t ruleSize = scoped->size() + declarations->size() + 2;
    if (pending ? !fits(pending->size() + ruleSize + 1) : !fits(ruleSize)) return tooLarge();
    std::string& to = pending ? *pending : out_;
    to += *scoped;
    to += '{';
    to += *declarations;
    to += '}';
    return {};
  }

  Result<void> mediaRule(const SheetNode& node) {
    if (!node.text.empty() || hasProps(node) || node.children.size() < 2 || !node.children.front().tag.empty())
      return fail("media-rule requires one condition String and style-rule children");
    Result<std::string> condition = checkedCSSHeader("media-rule condition", node.children.front().text);
    if (!condition) return std::unexpected(condition.error());
    std::string text = "@media " + *condition + "{";
    if (!fits(text.size() + 1)) return tooLarge();
    for (size_t i = 1; i < node.children.size(); ++i) {
      Result<void> r = child(node.children[i], &text);
      if (!r) return r;
    }
    text += '}';
    out_ += text;
    return {};
  }

  bool fits(size_t more) const { return out_.size() + more <= kMaxStylesheetBytes; }
  static std::unexpected<Error> tooLarge() {
    return fail("stylesheet exceeds " + std::to_string(kMaxStylesheetBytes) + " bytes");
  }

  std::string_view scope_;
  std::string out_;
  size_t rules_ = 0;
};

}  // namespace

Result<std::string> checkedCSSHeader(std::string_view label, std::string_view text) {
  const std::string_view trimmed = unicode::trimSpace(text);
  if (trimmed.empty()) return fail(std::string(label) + " must not be empty");
  if (forbiddenCSSDelimiter(trimmed, false)) return fail(std::string(label) + " contains a forbidden CSS delimiter");
  return std::string(trimmed);
}

Result<std::string> scopedSelector(std::string_view scope, std::string_view selector) {
  if (selector.find(',') != std::string_view::npos)
    return fail("style-rule selector lists use separate style-rule children");
  constexpr std::string_view kLead = "style-rule selector must begin with an element, class, id, attribute, or pseudo-selector";
  if (selector.empty()) return fail(std::string(kLead));
  std::string s = ":where([data-tavrine-scope=\"";
  s += scope;
  s += "\"])";
  if (selector == ":scope") return s;
  std::string compound;
  const char first = selector.front();
  if (first == '*') {
    compound = "*" + s + std::string(selector.substr(1));
  } else if (isAsciiLetter(first)) {
    size_t end = 1;
    while (end < selector.size() && isElementChar(selector[end])) ++end;
    compound = std::string(selector.substr(0, end)) + s + std::string(selector.substr(end));
  } else if (first == '.' || first == '#' || first == '[' || first == ':') {
    compound = s + std::string(selector);
  } else {
    return fail(std::string(kLead));
  }
  compound += ',';
  compound += s;
  compound += ' ';
  compound += selector;
  return compound;
}

Result<std::string> CompileStylesheet(const SheetNode& sheet, std::string_view scope) {
  if (sheet.tag != "stylesheet" || !sheet.text.empty() || hasProps(sheet) || sheet.children.empty())
    return fail("stylesheet accepts only style-rule or media-rule children");
  if (!validScope(scope)) return fail("stylesheet requires a valid application scope");
  SheetCompiler compiler(scope);
  for (const SheetNode& child : sheet.children) {
    Result<void> r = compiler.child(child, nullptr);
    if (!r) return std::unexpected(r.error());
  }
  return compiler.take();
}

}  // namespace tavrine::viewstyle
