#include "tavrine/roads/checked_verdict.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "language/cache.h"
#include "language/service.h"
#include "phase0/declaration_heads.h"

namespace tavrine::cmd {

namespace {

// The checker takes declarations at the top of a module; every other
// top-level form is an expression of a script.
bool declarationHead(std::string_view head) { return phase0::findDeclaration(head) != nullptr; }

// The text with every top-level expression (its line, its indented lines
// and what follows up to the next form) turned into blanks, newlines kept.
// Nothing when the text holds none.
// `appIsCall`: the native compiler read the text as a script, so an `app`
// line there is a call of a function of that name.
std::optional<std::string> declarationsOf(const std::string& text, bool appIsCall) {
  language::ParsePtr parsed = language::parseLanguage(text);
  if (!parsed->module) return std::nullopt;
  const std::vector<phase0::Form>& forms = parsed->module->forms;
  std::optional<std::string> blanked;
  for (size_t i = 0; i < forms.size(); ++i) {
    if (declarationHead(forms[i].Head()) && !(appIsCall && forms[i].Head() == "app")) continue;
    const size_t from = std::min<size_t>(std::max(0, forms[i].span.start.offset), text.size());
    const size_t to = i + 1 < forms.size()
                          ? std::min<size_t>(std::max(0, forms[i + 1].span.start.offset), text.size())
                          : text.size();
    if (!blanked) blanked = text;
    for (size_t at = from; at < to; ++at)
      if ((*blanked)[at] != '\n' && (*blanked)[at] != '\r') (*blanked)[at] = ' ';
  }
  return blanked;
}

compiler::Failure carrying(phase0::Diagnostic diagnostic) {
  compiler::Error e;
  e.Path = diagnostic.path;
  e.Line = std::max<int64_t>(1, diagnostic.primary.start.line);
  e.Column = std::max<int64_t>(1, diagnostic.primary.start.column);
  e.Message = diagnostic.message;
  e.Detail = std::make_shared<const phase0::Diagnostic>(std::move(diagnostic));
  return compiler::Failure(std::move(e));
}

}  // namespace

CheckedVerdict checkedVerdict(const std::string& entry, const bytecode::SourceMap& sources, CheckedAs as) {
  CheckedVerdict verdict;
  std::vector<phase0::Diagnostic> diagnostics;
  if (as == CheckedAs::Application) {
    diagnostics = language::EditorDiagnostics(sources, entry, true, {});
    verdict.accepted = diagnostics.empty();
  } else {
    auto found = sources.find(entry);
    std::optional<std::string> declarations =
        found == sources.end() ? std::nullopt : declarationsOf(found->second, as == CheckedAs::Script);
    if (declarations) {
      bytecode::SourceMap checked = sources;
      checked[entry] = std::move(*declarations);
      diagnostics = language::EditorDiagnostics(checked, entry, false, {});
    } else {
      diagnostics = language::EditorDiagnostics(sources, entry, false, {});
      verdict.accepted = diagnostics.empty();
    }
  }
  // The checking session of the last check waits for its teardown until
  // its caller has answered; a road has nothing more to answer with it.
  language::DropFinishedChecks();
  if (!diagnostics.empty()) verdict.fault = carrying(std::move(diagnostics.front()));
  return verdict;
}

compiler::Failure firstFault(const compiler::Failure& native, const CheckedVerdict& verdict) {
  return verdict.fault ? *verdict.fault : native;
}

}  // namespace tavrine::cmd
