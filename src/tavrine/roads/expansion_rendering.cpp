/*
 * Turns expanded forms back into source text held in a plain struct, then writes that struct as
 * JSON. The choice of modules and steps is made while rendering; the writer filters and sorts
 * nothing, so it can take any filled struct.
 */
#include "tavrine/roads/expansion_rendering.h"

#include <algorithm>

#include "phase0/syntax/render.h"
#include "phase0/syntax/syntax_json.h"

namespace tavrine::cmd {

namespace {

void writeSource(json::Writer& w, const phase0::SyntaxSource& source) {
  w.beginObject();
  w.key("module");
  w.string(source.module);
  w.key("span");
  phase0::writeSpan(w, source.span);
  w.endObject();
}

}  // namespace

renderedExpansion renderExpansion(const std::string& entry, const std::vector<expander::MacroModule>& modules,
                                  const std::vector<expander::MacroExpansionStep>& steps, bool all, bool trace) {
  renderedExpansion out;
  out.Entry = entry;
  // If no module bears the entry's name and `all` is off, the list stays empty and the JSON shows
  // null.
  for (const expander::MacroModule& m : modules)
    if (all || m.Name == entry) out.Modules.push_back({m.Name, phase0::renderForms(m.Forms)});
  // Paths compare byte by byte, so "B" comes before "a"; modules with equal paths keep their
  // incoming order.
  if (all)
    std::stable_sort(out.Modules.begin(), out.Modules.end(),
                     [](const renderedExpansionModule& a, const renderedExpansionModule& b) { return a.Path < b.Path; });
  // Steps handed in without `trace` are dropped, not rendered.
  if (trace)
    for (const expander::MacroExpansionStep& step : steps)
      out.Trace.push_back({step.Macro, step.Definition, step.Invocation, step.Depth, phase0::renderForms(step.Result)});
  return out;
}

void writeRenderedExpansion(json::Writer& w, const renderedExpansion& expansion) {
  w.beginObject();
  w.key("entry");
  w.string(expansion.Entry);
  w.key("modules");
  // An empty list is null, not [], so a reader of this JSON must accept both null and an array.
  if (expansion.Modules.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const renderedExpansionModule& m : expansion.Modules) {
      w.beginObject();
      w.key("path");
      w.string(m.Path);
      w.key("source");
      w.string(m.Source);
      w.endObject();
    }
    w.endArray();
  }
  // A trace that was not asked for and a trace without steps look the same to a reader: the key is
  // absent.
  if (!expansion.Trace.empty()) {
    w.key("trace");
    w.beginArray();
    for (const renderedExpansionStep& step : expansion.Trace) {
      w.beginObject();
      w.key("macro");
      w.string(step.Macro);
      w.key("definition");
      writeSource(w, step.Definition);
      w.key("invocation");
      writeSource(w, step.Invocation);
      w.key("depth");
      w.integer(step.Depth);
      w.key("result");
      w.string(step.Result);
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

}  // namespace tavrine::cmd
