// `tavrine expand FILE|DIRECTORY [--all] [--trace] [--json]`: a program
// after macro expansion, for inspection. Nothing is printed before the
// expansion has succeeded.
#include <fmt/format.h>

#include "compiler/compile.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/expansion_rendering.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd {

namespace {

// "# expansion N: MACRO depth D at MODULE:LINE:COLUMN" and the result's
// lines under "#   ".
void appendTrace(std::string& out, const std::vector<renderedExpansionStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const renderedExpansionStep& step = steps[i];
    out += fmt::format("# expansion {}: {} depth {} at {}:{}:{}\n", i + 1, step.Macro, step.Depth,
                       step.Invocation.module, step.Invocation.span.start.line, step.Invocation.span.start.column);
    std::string_view result = step.Result;
    // A step that expanded to nothing keeps its heading line and has no result lines.
    if (result.empty()) continue;
    // Without this the loop would finish on an empty "#   " line: "a\nb\n" must give two lines,
    // not three.
    if (result.back() == '\n') result.remove_suffix(1);
    for (;;) {
      const size_t end = result.find('\n');
      out += "#   ";
      out += result.substr(0, end);
      out += '\n';
      // This exit must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed
      // and the last line would repeat forever.
      if (end == std::string_view::npos) break;
      result.remove_prefix(end + 1);
    }
  }
  // The blank line parts the trace from the source; without steps the output starts directly with
  // the source.
  if (!steps.empty()) out += '\n';
}

}  // namespace

RoadOutcome expandCommandMain(std::span<const std::string> words) {
  // The caller must pass at least one word, as the path is read without a count check.
  const std::string& path = words[0];
  bool all = false, trace = false, json = false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--all") all = true;
    else if (words[i] == "--trace") trace = true;
    else if (words[i] == "--json") json = true;
    else return errorOutcome("unknown expand option " + words[i]);
  }
  auto workspace = loadSourceWorkspace(path);
  if (!workspace) return errorOutcome(workspace.error().message);
  auto expanded = compiler::ExpandFilesWithTrace(workspace->entry, workspace->sources, trace);
  if (!expanded) return errorOutcome(expanded.error().text());
  // Text and JSON are both made from this one value, so they show the same modules and steps.
  const renderedExpansion rendered = renderExpansion(expanded->entry, expanded->modules, expanded->steps, all, trace);
  if (json) return jsonOutcome([&](json::Writer& w) { writeRenderedExpansion(w, rendered); });
  std::string out;
  appendTrace(out, rendered.Trace);
  for (size_t i = 0; i < rendered.Modules.size(); ++i) {
    // Headings appear with --all even for a single module; without it the output is bare source.
    if (all) {
      if (i) out += '\n';
      out += "# module " + rendered.Modules[i].Path + "\n";
    }
    out += rendered.Modules[i].Source;
  }
  return printed(std::move(out));
}

}  // namespace tavrine::cmd
