/*
 * Writes the editor, diff, preview and sample-engine widgets as fixed markup, with program text
 * escaped into a few places. The tag selects a writer, which first refuses content the widget
 * cannot hold, then checks property names against its own list and values by type, and only then
 * appends to the caller's string. The exception is the editor's handler IDs, which are checked
 * while the tag is being written, so a caller must drop the string after an error. Several
 * accepted properties are checked but leave no trace in the markup.
 */
#include "appvm/html_widgets.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <unordered_set>

#include "appvm/html.h"
#include "appvm/view_values.h"
#include "support/quote.h"
#include "value/plain.h"

namespace tavrine::appvm {

namespace {

using value::Value;

const Value* prop(const View& view, std::string_view name) { return view.Props ? view.Props->get(name) : nullptr; }

// Null stands both for a missing property and for one that is not a String; the writers call this
// after stringProps has ruled out the second case.
const value::String* stringProp(const View& view, std::string_view name) {
  const Value* v = prop(view, name);
  return v ? value::asString(*v) : nullptr;
}

// Joins four pieces into one message; callers whose message has no name in it pass empty strings
// for the last two.
Result<void> failWith(std::string_view widget, std::string_view middle, std::string_view name, std::string_view tail) {
  std::string m(widget);
  m += middle;
  m += name;
  m += tail;
  return fail(std::move(m));
}

// A property outside the list is an error instead of being ignored, so a new property must be
// added to its widget's list before it can be used.
Result<void> unsupportedProperty(const View& view, std::string_view widget,
                                 std::initializer_list<std::string_view> allowed) {
  if (!view.Props) return {};
  for (const PropertyEntry& e : *view.Props)
    if (std::find(allowed.begin(), allowed.end(), e.name) == allowed.end())
      return failWith(widget, " property :", e.name, " is unsupported");
  return {};
}

// Each named property, when present, must be a String (valid when asked).
Result<void> stringProps(const View& view, std::string_view widget, std::initializer_list<std::string_view> names,
                         bool valid, std::string_view tail) {
  for (std::string_view name : names) {
    const Value* v = prop(view, name);
    // Absence is fine here; each writer supplies its own default later.
    if (!v) continue;
    const value::String* s = value::asString(*v);
    if (!s || (valid && !validHTMLString(s->text()))) return failWith(widget, " :", name, tail);
  }
  return {};
}

// Checks that :files is a vector of dictionaries, each with a non-empty path and a source, which
// may be empty. The entries are only checked: neither widget that calls this writes them to the
// markup.
Result<void> fileEntries(const View& view, std::string_view widget) {
  const Value* files = prop(view, "files");
  if (!files) return {};
  auto items = childItemsOf(*files);
  // An element list is ruled out separately, because childItemsOf alone does not tell it from a
  // plain vector.
  if (!items || isCompactElementList(*files)) return failWith(widget, " :files must be a Vector", "", "");
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < items->size(); ++i) {
    Value entry = items->at(i);
    if (!isDictionary(entry)) return failWith(widget, " :files entries must contain String path and source fields", "", "");
    const Value* path = dictEntry(entry, "path");
    const Value* source = dictEntry(entry, "source");
    const value::String* p = path ? value::asString(*path) : nullptr;
    const value::String* s = source ? value::asString(*source) : nullptr;
    if (!p || !s || p->text().empty() || !validHTMLString(p->text()) || !validHTMLString(s->text()))
      return failWith(widget, " :files entries must contain valid String path and source fields", "", "");
    // The insert reports whether the path was new, so the second of two "a.txt" entries stops the
    // check and is named in the message. Paths are compared byte for byte: "A.txt" is a different
    // file.
    if (!seen.insert(p->text()).second) {
      std::string m(widget);
      m += " :files contains duplicate path ";
      appendQuoted(m, p->text());
      return fail(std::move(m));
    }
  }
  return {};
}

void keyAttribute(std::string& out, const View& view) {
  if (!view.Key.empty()) appendHTMLAttribute(out, "data-tavrine-key", view.Key);
}

// The base class always comes first, so the program can add classes but not remove it:
// "tavrine-code-editor" with :class "wide" gives "tavrine-code-editor wide".
std::string widgetClass(std::string_view base, const View& view) {
  std::string cls(base);
  const value::String* s = stringProp(view, "class");
  if (s && !s->text().empty()) {
    cls += ' ';
    cls += s->text();
  }
  return cls;
}

// The flag says whether events are ruled out as well; only the code editor passes false, since it
// checks its events by name.
bool contentFree(const View& view, bool events) {
  return view.Text.empty() && view.childCount() == 0 && (!events || !view.hasEvents());
}

// The text is escaped, so a "</textarea>" inside the source is shown as text and does not end the
// element.
void textarea(std::string& out, bool readOnly, std::string_view text) {
  out += "<textarea";
  if (readOnly) out += " readonly";
  out += " spellcheck=\"false\">";
  appendEscapedHTML(out, text);
  out += "</textarea>";
}

}  // namespace

// A tag added here also needs a branch in writeHTMLWidget, whose last line treats anything it does
// not recognise as a preview.
bool isHTMLWidget(std::string_view tag) {
  return tag == "code-editor" || tag == "code-diff" || tag == "runtime-preview" || tag == "process-view" ||
         tag == "sample-engine";
}

Result<void> writeHTMLWidget(std::string& out, const View& view) {
  if (view.Tag == "code-editor") return writeHTMLCodeEditor(out, view);
  if (view.Tag == "code-diff") return writeHTMLCodeDiff(out, view);
  if (view.Tag == "sample-engine") return writeHTMLSampleEngine(out, view);
  // What is left is "runtime-preview" and "process-view", which share one writer; it reads the tag
  // again to tell them apart.
  return writeHTMLRuntimePreview(out, view);
}

// Writes an empty div, hidden from sight and from assistive technology, that serves only as a
// hook. No property is read.
Result<void> writeHTMLSampleEngine(std::string& out, const View& view) {
  if (!contentFree(view, true)) return fail("sample-engine cannot contain text, children, or events");
  out += "<div aria-hidden=\"true\" class=\"tavrine-sample-engine\" data-tavrine-sample-engine=\"true\" hidden=\"\"";
  keyAttribute(out, view);
  out += "></div>";
  return {};
}

// Only the label, class, value and read-only properties, the key and the handlers reach the
// markup. The other listed properties are checked and then left out.
Result<void> writeHTMLCodeEditor(std::string& out, const View& view) {
  constexpr std::string_view w = "code-editor";
  if (!contentFree(view, false)) return fail("code-editor cannot contain text or children");
  if (auto r = unsupportedProperty(view, w,
                                   {"value", "label", "class", "entry", "language", "path", "files", "read-only",
                                    "render-on-input", "analyze-on-input"});
      !r)
    return r;
  if (auto r = stringProps(view, w, {"value"}, false, " must be String"); !r) return r;
  if (auto r = stringProps(view, w, {"label"}, true, " must be a valid String"); !r) return r;
  if (auto r = stringProps(view, w, {"class", "entry", "language", "path"}, false, " must be String"); !r) return r;
  if (auto r = fileEntries(view, w); !r) return r;
  // This check is what allows asBool to be called on read-only further down without another test.
  for (std::string_view name : {"analyze-on-input", "read-only", "render-on-input"})
    if (const Value* v = prop(view, name); v && !v->isBool()) return failWith(w, " :", name, " must be Bool");
  if (view.Events)
    for (const EventEntry& e : *view.Events)
      if (e.name != "files" && e.name != "input" && e.name != "navigate" && e.name != "run") {
        std::string m = "code-editor event ";
        appendQuoted(m, e.name);
        return fail(m + " is unsupported");
      }

  const value::String* label = stringProp(view, "label");
  out += "<div";
  // The default applies only when :label is absent.
  appendHTMLAttribute(out, "aria-label", label ? label->text() : std::string_view("Tavrine source editor"));
  appendHTMLAttribute(out, "class", widgetClass("tavrine-code-editor", view));
  out += " data-tavrine-code-editor=\"true\"";
  keyAttribute(out, view);
  // The fixed list sets the order of the hooks, whatever order the view holds its events in.
  for (std::string_view event : {"files", "input", "navigate", "run"}) {
    const Handler* h = view.Events ? view.Events->get(event) : nullptr;
    // An event without a handler gets no attributes, so the presence of a hook shows that the
    // program listens for it.
    if (!h) continue;
    if (h->ID.empty() || !validHTMLString(h->ID)) {
      std::string m = "code-editor event ";
      appendQuoted(m, event);
      return fail(m + " has an invalid handler id");
    }
    appendHTMLAttribute(out, "data-tavrine-kind-" + std::string(event), h->Kind);
    appendHTMLAttribute(out, "data-tavrine-on-" + std::string(event), h->ID);
  }
  out += '>';
  const Value* readOnly = prop(view, "read-only");
  const value::String* text = stringProp(view, "value");
  // A missing read-only counts as false and a missing value as empty text.
  textarea(out, readOnly && readOnly->asBool(), text ? text->text() : std::string_view());
  out += "</div>";
  return {};
}

// Writes one side of a diff as a titled section around a read-only textarea. Title, path and text
// are escaped, but side is not: it completes an attribute name, as in "data-tavrine-diff-before",
// so it must be a plain lower-case word such as the two literals passed below.
void writeHTMLDiffPanel(std::string& out, std::string_view title, std::string_view path, std::string_view side,
                        std::string_view text) {
  out += "<section class=\"tavrine-code-diff-panel\"><h3>";
  appendEscapedHTML(out, title);
  out += " \u2014 ";
  appendEscapedHTML(out, path);
  out += "</h3><div class=\"tavrine-code-diff-editor\" data-tavrine-diff-";
  out += side;
  out += "=\"true\">";
  textarea(out, true, text);
  out += "</div></section>";
}

// Shows the two texts one above the other in full; no difference is computed here.
Result<void> writeHTMLCodeDiff(std::string& out, const View& view) {
  constexpr std::string_view w = "code-diff";
  if (!contentFree(view, true)) return fail("code-diff cannot contain text, children, or events");
  if (auto r = unsupportedProperty(view, w, {"class", "label", "language", "original", "path", "proposed", "changes"});
      !r)
    return r;
  if (auto r = stringProps(view, w, {"class", "label", "language", "original", "path", "proposed"}, true,
                           " must be a valid String");
      !r)
    return r;
  // The changes are checked for shape only, and neither they nor :language are written.
  if (const Value* changes = prop(view, "changes"); changes && (!childItemsOf(*changes) || isCompactElementList(*changes)))
    return fail("code-diff :changes must be a Vector");

  const value::String* pathProp = stringProp(view, "path");
  // An empty path counts as missing. The label is built from the result: with neither set, the
  // path is "source" and the label "Changes to source"; with the path "a.txt" it is "Changes to
  // a.txt".
  std::string path = pathProp && !pathProp->text().empty() ? std::string(pathProp->text()) : "source";
  const value::String* labelProp = stringProp(view, "label");
  std::string label = labelProp && !labelProp->text().empty() ? std::string(labelProp->text()) : "Changes to " + path;
  const value::String* original = stringProp(view, "original");
  const value::String* proposed = stringProp(view, "proposed");
  out += "<section";
  appendHTMLAttribute(out, "aria-label", label);
  appendHTMLAttribute(out, "class", widgetClass("tavrine-code-diff", view));
  out += " data-tavrine-code-diff=\"true\"";
  keyAttribute(out, view);
  out += '>';
  // A missing text gives an empty panel, so both sides are present even for a new or a deleted
  // file.
  writeHTMLDiffPanel(out, "Current", path, "before", original ? original->text() : std::string_view());
  writeHTMLDiffPanel(out, "Proposed", path, "after", proposed ? proposed->text() : std::string_view());
  out += "</section>";
  return {};
}

// Writes an empty frame for a running program: history controls, timeline, checkpoints and an
// output area. Of the properties only label, class and history affect the markup; the rest are
// checked and not written.
Result<void> writeHTMLRuntimePreview(std::string& out, const View& view) {
  std::string_view w = view.Tag;  // "runtime-preview" or "process-view"
  // The name also goes into the messages, so errors name the tag the program used.
  bool process = w == "process-view";
  if (!contentFree(view, true)) return failWith(w, " cannot contain text, children, or events", "", "");
  if (auto r = unsupportedProperty(view, w,
                                   {"class", "document", "entry", "label", "source", "files", "revision", "history"});
      !r)
    return r;
  if (auto r = stringProps(view, w, {"class", "document", "entry", "label", "source"}, true, " must be a valid String");
      !r)
    return r;
  if (auto r = fileEntries(view, w); !r) return r;
  // Any value that could be written as an attribute will do, nil included; a vector or an infinite
  // float is refused.
  if (const Value* revision = prop(view, "revision"); revision && !htmlAttributeValue(*revision))
    return failWith(w, " :revision must be a scalar", "", "");
  const Value* history = prop(view, "history");
  if (history && !history->isBool()) return failWith(w, " :history must be Bool", "", "");
  // A process view always hides the history parts, even with :history true. A preview shows them
  // unless :history is false, so leaving it out means shown.
  bool hidden = process || (history && !history->asBool());
  // The leading space lets this be appended straight after the last attribute of an open tag; the
  // three history blocks below do so.
  std::string_view bare = hidden ? " hidden" : "";

  const value::String* labelProp = stringProp(view, "label");
  out += "<section";
  appendHTMLAttribute(out, "aria-label", labelProp && !labelProp->text().empty() ? labelProp->text()
                                                                          : std::string_view("Tavrine application preview"));
  appendHTMLAttribute(out, "class", widgetClass(process ? "tavrine-process-view" : "tavrine-runtime-preview", view));
  out += " data-tavrine-runtime-preview=\"true\"";
  // A process view carries both hooks, so a lookup by the preview attribute finds it too.
  if (process) out += " data-tavrine-process-view=\"true\"";
  keyAttribute(out, view);
  out += '>';
  out += "<div class=\"tavrine-runtime-history\"";
  out += bare;
  // Undo, redo and export start disabled and the position reads 0 / 0, since no event has happened
  // yet. Import is enabled from the start, and its file input stays hidden.
  out += "><button disabled type=\"button\" data-tavrine-preview-undo=\"true\">Undo event</button>"
         "<button disabled type=\"button\" data-tavrine-preview-redo=\"true\">Redo event</button>"
         "<button disabled type=\"button\" data-tavrine-preview-export=\"true\">Export trace</button>"
         "<button type=\"button\" data-tavrine-preview-import=\"true\">Import trace</button>"
         "<input accept=\"application/json,.json\" data-tavrine-preview-trace=\"true\" hidden type=\"file\">"
         "<span data-tavrine-preview-position=\"true\">State 0 / 0</span></div>";
  // The list is written empty, because no transitions are known at this point.
  out += "<details class=\"tavrine-runtime-timeline\"";
  out += bare;
  out += "><summary>Transitions</summary><ol data-tavrine-preview-timeline=\"true\"></ol></details>";
  out += "<details class=\"tavrine-runtime-checkpoints\"";
  out += bare;
  out += "><summary>Checkpoints</summary><form data-tavrine-preview-checkpoint-form=\"true\">"
         "<input aria-label=\"Checkpoint name\" maxlength=\"64\" placeholder=\"Checkpoint name\" type=\"text\">"
         "<button type=\"submit\">Save</button></form><ul data-tavrine-preview-checkpoints=\"true\"></ul>"
         "<pre data-tavrine-preview-difference=\"true\" hidden></pre></details>";
  // The output area does not take the hidden attribute, so it stays visible when the history parts
  // are hidden.
  out += "<div class=\"tavrine-runtime-output\" data-tavrine-preview-output=\"true\"></div>";
  out += "</section>";
  return {};
}

}  // namespace tavrine::appvm
