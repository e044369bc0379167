// Stylesheets to one CSS text, written into one buffer. The rule and byte
// bounds are checked as each rule is added, inside media rules too, so an
// oversized sheet stops at the first rule that crosses them.
#include <algorithm>

#include "support/unicode.h"
#include "viewstyle/css_text.h"
#include "viewstyle/declarations.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle {
namespace {

constexpr std::string_view kChildren = "stylesheet children must be style-rule or media-rule";
constexpr std::string_view kMediaShape = "media-rule requires one condition String and style-rule children";
constexpr std::string_view kSelectorStart =
    "style-rule selector must begin with an element, class, id, attribute, or pseudo-selector";

// An absent map and an empty one are the same: no properties.
bool hasProps(const SheetNode& n) { return n.props && !n.props->entries.empty(); }
// The text itself is not looked at, so an empty selector passes here and is refused later by
// checkedHeader.
bool isTextNode(const SheetNode& n) { return n.tag.empty() && !hasProps(n) && n.children.empty(); }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isElementChar(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// The scope is written between quotes without escaping, so nothing but lower-case hexadecimal
// digits may follow the prefix, and at least one must.
bool validScope(std::string_view scope) {
  if (!scope.starts_with("tvn-") || scope.size() == 4) return false;
  for (char c : scope.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The result is a view into `text`, which must outlive it. Unlike a property value, a header may
// not contain "<" either.
Result<std::string_view> checkedHeader(std::string_view label, std::string_view text) {
  const std::string_view trimmed = unicode::trimSpace(text);
  if (trimmed.empty()) return fail(std::string(label) + " must not be empty");
  if (forbiddenCSSDelimiter(trimmed, false)) return fail(std::string(label) + " contains a forbidden CSS delimiter");
  return trimmed;
}

// :where() adds no specificity, so a scoped rule weighs the same in the cascade as the selector it
// was written with.
void appendScope(std::string& out, std::string_view scope) {
  out += ":where([data-tavrine-scope=\"";
  out += scope;
  out += "\"])";
}

// The compound form (the scope attached to the first compound part), a
// comma, and the descendant form.
Result<void> appendScopedSelector(std::string& out, std::string_view scope, std::string_view selector) {
  // The scope is attached once, at the front, so a later selector of a list would be left
  // unscoped. The test is a plain search and also refuses a comma inside brackets or a string, as
  // in ":is(a,b)".
  if (selector.find(',') != std::string_view::npos)
    return fail("style-rule selector lists use separate style-rule children");
  if (selector.empty()) return fail(std::string(kSelectorStart));
  // Only the bare word is special: it names the scope element itself, so no descendant form is
  // written.
  if (selector == ":scope") {
    appendScope(out, scope);
    return {};
  }
  const char first = selector.front();
  // A type selector or "*" must stay first in its compound, so the scope goes in right after it.
  // For "div.card p", head is 3 and the output is "div", the scope, ".card p", then a comma, the
  // scope, a blank and "div.card p". For ".card", head stays 0 and the scope comes first.
  size_t head = 0;  // the part written before the scope
  if (first == '*') {
    head = 1;
  } else if (isAsciiLetter(first)) {
    head = 1;
    while (head < selector.size() && isElementChar(selector[head])) ++head;
  } else if (first != '.' && first != '#' && first != '[' && first != ':') {
    return fail(std::string(kSelectorStart));
  }
  out += selector.substr(0, head);
  appendScope(out, scope);
  out += selector.substr(head);
  out += ',';
  appendScope(out, scope);
  out += ' ';
  out += selector;
  return {};
}

// About the size of the compiled text, so the buffer grows once: a sheet
// of a few hundred rules otherwise spends most of its time regrowing.
size_t estimatedSize(const SheetNode& sheet, std::string_view scope) {
  // Each rule carries the scope twice, plus the comma and the blank between the two forms.
  const size_t scoped = 2 * (scope.size() + 30) + 2;
  size_t total = 0;
  auto rule = [&](const SheetNode& r) {
    // This runs before any node is checked, so a rule may still lack its selector. The selector
    // counts twice because both forms repeat it.
    if (r.children.size() == 1) total += 2 * r.children.front().text.size();
    total += scoped + 2 + dictSizeEstimate(r.props.get());
  };
  for (const SheetNode& c : sheet.children) {
    if (c.tag != "media-rule") {
      rule(c);
      continue;
    }
    for (const SheetNode& r : c.children) {
      // The 9 covers "@media " and the two braces, the same sum that mediaRule tests.
      if (r.tag.empty()) total += r.text.size() + 9;
      else rule(r);
    }
  }
  return total;
}

// Collects the text of one sheet: child() is called per top-level node in order, then take() once.
// After an error the buffer may end in half a rule, so the compiler must be dropped without
// calling take().
class SheetCompiler {
 public:
  SheetCompiler(const SheetNode& sheet, std::string_view scope) : scope_(scope) {
    // The cap keeps an oversized sheet from reserving more than the output may ever hold.
    out_.reserve(std::min(estimatedSize(sheet, scope), kMaxStylesheetBytes));
  }

  Result<void> child(const SheetNode& node, bool inMedia) {
    if (node.tag == "style-rule") return styleRule(node, inMedia);
    if (node.tag == "media-rule") {
      // Media rules do not nest, so child() and mediaRule() call each other to a depth of one at
      // most.
      if (inMedia) return fail(std::string(kMediaShape));
      return mediaRule(node);
    }
    return fail(std::string(kChildren));
  }

  std::string take() { return std::move(out_); }

 private:
  Result<void> styleRule(const SheetNode& node, bool inMedia) {
    if (!node.text.empty() || node.children.size() != 1 || !isTextNode(node.children.front()))
      return fail("style-rule requires exactly one selector String");
    Result<std::string_view> selector = checkedHeader("style-rule selector", node.children.front().text);
    if (!selector) return std::unexpected(selector.error());
    // Declarations first, as their errors come before the selector's shape.
    declarations_.clear();
    Result<void> decl = appendDict(declarations_, node.props.get());
    if (!decl) return decl;
    // Covers both an absent and an empty property map, since appendDict writes nothing for either.
    if (declarations_.empty()) return fail("style-rule requires at least one property");
    // appendDict accepts "<" in values, so the stricter stylesheet rule is applied here to the
    // whole block.
    if (declarations_.find('<') != std::string::npos)
      return fail("style-rule property contains a forbidden CSS delimiter");
    // The selector goes into the buffer before the size test, so out_.size() below already
    // includes it and only the declarations and braces are added.
    Result<void> scoped = appendScopedSelector(out_, scope_, *selector);
    if (!scoped) return scoped;
    // Only style rules count, wherever they stand; the 512th passes and the 513th fails.
    if (++rules_ > kMaxStylesheetRules)
      return fail("stylesheet exceeds " + std::to_string(kMaxStylesheetRules) + " rules");
    // Inside a media rule its closing brace is owed already.
    if (out_.size() + declarations_.size() + 2 + (inMedia ? 1 : 0) > kMaxStylesheetBytes) return tooLarge();
    out_ += '{';
    out_ += declarations_;
    out_ += '}';
    return {};
  }

  Result<void> mediaRule(const SheetNode& node) {
    // Two children are the minimum: the condition and at least one rule.
    if (!node.text.empty() || hasProps(node) || node.children.size() < 2 || !node.children.front().tag.empty())
      return fail(std::string(kMediaShape));
    Result<std::string_view> condition = checkedHeader("media-rule condition", node.children.front().text);
    if (!condition) return std::unexpected(condition.error());
    // The closing brace is counted here, and each inner rule keeps one byte free for it, so the
    // append after the loop needs no test of its own.
    if (out_.size() + condition->size() + 9 > kMaxStylesheetBytes) return tooLarge();
    out_ += "@media ";
    out_ += *condition;
    out_ += '{';
    for (size_t i = 1; i < node.children.size(); ++i) {
      Result<void> r = child(node.children[i], true);
      if (!r) return r;
    }
    out_ += '}';
    return {};
  }

  static std::unexpected<Error> tooLarge() {
    return fail("stylesheet exceeds " + std::to_string(kMaxStylesheetBytes) + " bytes");
  }

  // A view of the caller's string, which has to outlive the compiler.
  std::string_view scope_;
  std::string out_;
  std::string declarations_;  // one rule's, reused
  size_t rules_ = 0;
};

}  // namespace

Result<std::string> checkedCSSHeader(std::string_view label, std::string_view text) {
  Result<std::string_view> r = checkedHeader(label, text);
  if (!r) return std::unexpected(r.error());
  return std::string(*r);
}

// Checks the selector's shape only: the scope is written as given, and trimming and the delimiter
// check belong to checkedCSSHeader.
Result<std::string> scopedSelector(std::string_view scope, std::string_view selector) {
  std::string out;
  Result<void> r = appendScopedSelector(out, scope, selector);
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<std::string> CompileStylesheet(const SheetNode& sheet, std::string_view scope) {
  if (sheet.tag != "stylesheet" || !sheet.text.empty() || hasProps(sheet) || sheet.children.empty())
    return fail("stylesheet accepts only style-rule or media-rule children");
  // Checked before the compiler exists, because appendScope writes the scope as it stands.
  if (!validScope(scope)) return fail("stylesheet requires a valid application scope");
  SheetCompiler compiler(sheet, scope);
  for (const SheetNode& child : sheet.children) {
    Result<void> r = compiler.child(child, false);
    if (!r) return std::unexpected(r.error());
  }
  return compiler.take();
}

}  // namespace tavrine::viewstyle
