// HTML of portable view trees and of whole documents.
#include <algorithm>
#include <array>
#include <vector>

#include "appvm/html.h"
#include "appvm/html_widgets.h"
#include "appvm/session.h"
#include "appvm/view_render.h"
#include "support/quote.h"
#include "value/plain.h"

namespace tavrine::appvm {

namespace {

constexpr std::array<std::string_view, 26> kPlainTags{
    "a",     "p",     "br",     "h1",     "h2",     "li",     "ol",      "ul",     "div",
    "nav",   "pre",   "form",   "main",   "span",   "input",  "label",   "button", "canvas",
    "footer", "header", "iframe", "option", "select", "strong", "section", "textarea"};

// These are the only properties that write() accepts on an iframe; another name fails the whole
// rendering instead of being dropped.
constexpr std::array<std::string_view, 10> kIframeProperties{
    "src", "style", "title", "width", "allow", "class", "height", "loading", "sandbox", "referrerpolicy"};

// The class of a "ui-" layout tag, empty for any other tag.
std::string_view layoutClass(std::string_view tag) {
  if (tag == "ui-row") return "tvn-row";
  if (tag == "ui-stack") return "tvn-stack";
  if (tag == "ui-column") return "tvn-column";
  if (tag == "ui-spacer") return "tvn-spacer";
  return {};
}

// Names are written without escaping, so this check keeps spaces, quotes and "=" out of the tag.
// Digits may not come first: "h1" passes, "1h" does not. Capitals are refused, which lets the "on"
// test below compare in one case only.
bool validHTMLName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if ((c >= 'a' && c <= 'z') || c == '-' || (i > 0 && c >= '0' && c <= '9')) continue;
    return false;
  }
  return true;
}

// Event handler attributes ("onclick", "onload", ...) would run the
// program's text as script; the writer's own hooks are "data-tavrine-on-".
bool validHTMLAttributeName(std::string_view name) { return validHTMLName(name) && !name.starts_with("on"); }

// Attributes whose value the browser follows as a URL, "javascript:" ones
// included.
bool urlAttribute(std::string_view tag, std::string_view name) {
  // The src of an iframe is left out because write() has already put it through safeIframeSource,
  // which does not accept mailto.
  return name == "href" || name == "action" || name == "formaction" || (name == "src" && tag != "iframe");
}

// A property that names the hook attribute of one of the element's own
// events: the writer's attribute stands, as it does for the key, since a
// browser keeps the first of two attributes of one name.
bool eventHook(const View& view, std::string_view name) {
  if (!view.Events) return false;
  // With a "click" event, the property "data-tavrine-on-click" is dropped; without that event it
  // is written like any other property.
  for (std::string_view prefix : {"data-tavrine-on-", "data-tavrine-kind-"})
    if (name.starts_with(prefix) && view.Events->contains(name.substr(prefix.size()))) return true;
  return false;
}

bool booleanProperty(std::string_view name) { return name == "disabled" || name == "selected" || name == "read-only"; }

Error quotedNameError(std::string_view before, std::string_view name, std::string_view after) {
  std::string m(before);
  appendQuoted(m, name);
  m += after;
  return Error(std::move(m));
}

Error namedError(std::string_view before, std::string_view name, std::string_view after) {
  std::string m(before);
  m += name;
  m += after;
  return Error(std::move(m));
}

// One attribute to write: a property, or a value the writer made.
struct Attribute {
  // Both views are borrowed from the view tree, from uiClass_ or from literals, so an entry is
  // good only while its own element's attributes are being written.
  std::string_view name;
  const value::Value* property = nullptr;
  std::string_view text;  // when property is null
};

// Walks a view tree depth first and appends its markup to one string. The scratch members are
// shared by all levels of the recursion: an element must be done with them before its children are
// written, because each child overwrites them.
class HTMLWriter {
 public:
  explicit HTMLWriter(std::string& out) : out_(out) {}

  // An error can leave half an element in out_, so callers must discard the string when this
  // fails. Depth counts from 1 and grows with each level, fragments included, which bounds the
  // recursion.
  Result<void> write(const View& view, int depth) {
    if (depth > kMaxViewDepth) return fail(std::string(kViewNestingMessage));
    const std::string& tag = view.Tag;
    if (tag.empty()) {
      if (!validHTMLString(view.Text)) return fail("view text must be valid UTF-8 without NUL");
      appendEscapedHTML(out_, view.Text);
      return {};
    }
    // A fragment adds no element of its own; its children land directly in the parent.
    if (tag == "fragment") return writeChildren(view, depth);
    if (tag == "br" && (!view.Text.empty() || view.hasProps() || view.hasEvents() || view.childCount() > 0))
      return fail("br cannot contain text, properties, events, or children");
    // The text goes out raw, since browsers do not decode entities inside a style element.
    // Refusing "<" keeps the text from closing the element early.
    if (tag == "stylesheet") {
      if (!view.Key.empty() || view.hasProps() || view.hasEvents() || view.childCount() > 0 ||
          !validHTMLString(view.Text) || view.Text.find('<') != std::string::npos)
        return fail("stylesheet snapshot is invalid");
      out_ += "<style>";
      out_ += view.Text;
      out_ += "</style>";
      return {};
    }
    // Widgets write their whole markup themselves, so the tag list, attribute and event code below
    // does not apply to them.
    if (isHTMLWidget(tag)) return writeHTMLWidget(out_, view);
    if (tag == "iframe") {
      if (view.Props)
        for (const PropertyEntry& e : *view.Props)
          if (std::find(kIframeProperties.begin(), kIframeProperties.end(), e.name) == kIframeProperties.end())
            return std::unexpected(namedError("iframe property :", e.name, " is not allowed"));
      // A missing src, or one that is not a String, leaves text null and fails like a refused URL,
      // so an iframe is never written without one.
      const value::Value* src = view.Props ? view.Props->get("src") : nullptr;
      const value::String* text = src ? value::asString(*src) : nullptr;
      if (!text || !safeIframeSource(text->text()))
        return fail("iframe :src must be a relative, HTTP, HTTPS, or about:blank URL");
    }
    // A layout tag becomes a div with its own class: "ui-row" gives a div of class "tvn-row".
    // Other tags go out under their own name and must therefore be in kPlainTags.
    std::string_view ui = layoutClass(tag);
    std::string_view element = ui.empty() ? std::string_view(tag) : "div";
    if (ui.empty() && std::find(kPlainTags.begin(), kPlainTags.end(), tag) == kPlainTags.end())
      return std::unexpected(quotedNameError("view tag ", tag, " cannot be server-rendered"));

    out_ += '<';
    out_ += element;
    // Properties come before events in the tag. A browser keeps the first of two equal names, so
    // writeAttributes has to drop a property that clashes with an event hook.
    if (auto r = writeAttributes(view, tag, ui); !r) return r;
    if (auto r = writeEvents(view); !r) return r;
    out_ += '>';
    // These are void elements in HTML: they have neither content nor an end tag.
    if (element == "input" || element == "br") return {};
    // A textarea shows its content, not a value attribute, so the value set aside by
    // writeAttributes goes here in place of the children. It has to be read before any child is
    // written, as a child would reset it.
    if (tag == "textarea" && textareaValue_) {
      appendEscapedHTML(out_, *textareaValue_);
    } else if (tag != "canvas") {
      if (auto r = writeChildren(view, depth); !r) return r;
    }
    out_ += "</";
    out_ += element;
    out_ += '>';
    return {};
  }

 private:
  Result<void> writeChildren(const View& view, int depth) {
    for (size_t i = 0; i < view.childCount(); ++i)
      if (auto r = write(view.child(i), depth + 1); !r) return r;
    return {};
  }

  Result<void> writeAttributes(const View& view, std::string_view tag, std::string_view ui) {
    // Without the reset, a textarea with no value would show that of an earlier one.
    textareaValue_.reset();
    // The properties, with the layout class and the key put in their place
    // by name.
    std::vector<Attribute>& attributes = attributes_;
    attributes.clear();
    if (view.Props)
      for (const PropertyEntry& e : *view.Props) attributes.push_back({e.name, &e.value, {}});
    // The binary search relies on the properties being in name order, and inserting at the found
    // place keeps that order. An entry of the same name is overwritten, so the writer's value wins
    // and no name appears twice. With id and title present, "class" goes in before id.
    auto replace = [&](std::string_view name, std::string_view text) {
      auto it = std::lower_bound(attributes.begin(), attributes.end(), name,
                                 [](const Attribute& a, std::string_view n) { return a.name < n; });
      if (it != attributes.end() && it->name == name) *it = {name, nullptr, text};
      else attributes.insert(it, {name, nullptr, text});
    };
    // The program's class is added to the layout class, not lost to it: "ui-row" with :class
    // "wide" gives "tvn-row wide". The text lives in a member because the attribute entry only
    // points to it.
    if (!ui.empty()) {
      uiClass_.assign(ui);
      const value::Value* cls = view.Props ? view.Props->get("class") : nullptr;
      const value::String* s = cls ? value::asString(*cls) : nullptr;
      if (s && !s->text().empty()) {
        uiClass_ += ' ';
        uiClass_ += s->text();
      }
      replace("class", uiClass_);
    }
    if (!view.Key.empty()) replace("data-tavrine-key", view.Key);

    for (const Attribute& a : attributes) {
      // These two are left out before any check, so their values may be of any type.
      if (a.name == "label" || a.name == "language") continue;
      if (a.property && eventHook(view, a.name)) continue;
      // Names made by the writer are literals and need no name check, but the key and the joined
      // class hold program text and are still validated.
      if (!a.property) {
        if (!validHTMLString(a.text)) return std::unexpected(namedError("view property :", a.name, " must be a scalar"));
        appendHTMLAttribute(out_, a.name, a.text);
        continue;
      }
      if (tag == "textarea" && a.name == "value") {
        // A nil value becomes an empty string, which still counts as a value, so the textarea is
        // written empty and its children are not used.
        textareaValue_ = htmlAttributeValue(*a.property);
        if (!textareaValue_) return fail("view property :value must be a scalar");
        continue;
      }
      if (!validHTMLAttributeName(a.name))
        return std::unexpected(quotedNameError("view property ", a.name, " is not a valid HTML attribute"));
      // In HTML the mere presence of such an attribute turns it on, so true writes the bare name
      // and false writes nothing. Anything but a Bool is an error, because text such as "false"
      // would turn it on as well.
      if (booleanProperty(a.name)) {
        if (!a.property->isBool()) return std::unexpected(namedError("view property :", a.name, " must be Bool"));
        if (a.property->asBool()) {
          out_ += ' ';
          out_ += a.name == "read-only" ? std::string_view("readonly") : a.name;
        }
        continue;
      }
      auto text = htmlAttributeValue(*a.property);
      if (!text) return std::unexpected(namedError("view property :", a.name, " must be a scalar"));
      // The check runs on the converted text, so a nil :href, which converts to an empty string,
      // is refused.
      if (urlAttribute(tag, a.name) && !safeURLAttribute(a.name, *text))
        return std::unexpected(
            namedError("view property :", a.name, " must be a relative, HTTP, HTTPS, mailto, or about:blank URL"));
      appendHTMLAttribute(out_, a.name, *text);
    }
    return {};
  }

  // Each event gives two attributes: "click" with handler ID "h1" gives data-tavrine-on-click="h1"
  // and a matching data-tavrine-kind-click. The name becomes part of an attribute name, so it must
  // pass validHTMLName.
  Result<void> writeEvents(const View& view) {
    if (!view.Events) return {};
    for (const EventEntry& e : *view.Events) {
      if (!validHTMLName(e.name)) return std::unexpected(quotedNameError("view event ", e.name, " cannot be server-rendered"));
      if (e.handler.ID.empty() || !validHTMLString(e.handler.ID))
        return std::unexpected(quotedNameError("view event ", e.name, " has an invalid handler id"));
      std::string name = "data-tavrine-on-" + e.name;
      appendHTMLAttribute(out_, name, e.handler.ID);
      name = "data-tavrine-kind-" + e.name;
      appendHTMLAttribute(out_, name, e.handler.Kind);
    }
    return {};
  }

  std::string& out_;
  // Kept as a member so that its storage is reused from one element to the next.
  std::vector<Attribute> attributes_;
  std::string uiClass_;
  std::optional<std::string> textareaValue_;
};

}  // namespace

// On failure out may already hold part of the markup; RenderHTML and renderDocumentOf drop their
// strings in that case.
Result<void> writeHTMLView(std::string& out, const View& view) { return HTMLWriter(out).write(view, 1); }

Result<std::string> RenderHTML(const View& view) {
  std::string out;
  if (auto r = writeHTMLView(out, view); !r) return std::unexpected(r.error());
  return out;
}

Result<std::string> RenderDocument(const Snapshot& snapshot) {
  // The terminal pointer may be null here; that is an error only for the "tui" surface.
  return renderDocumentOf(snapshot.AppName, snapshot.Surface, &snapshot.View, snapshot.Terminal.get());
}

// The body is rendered first, so a failure returns before the document text is begun. The view is
// used only for "gui" and the screen only for "tui"; a null view is replaced by a default one,
// while a null screen is an error.
Result<std::string> renderDocumentOf(std::string_view appName, std::string_view surface, const View* view,
                                     const TerminalScreen* screen) {
  if (appName.empty() || !validHTMLString(appName)) return fail("server rendering requires a valid application name");
  std::string body;
  if (surface == "gui") {
    static const View empty;
    if (auto r = writeHTMLView(body, view ? *view : empty); !r) return std::unexpected(r.error());
  } else if (surface == "tui") {
    if (!screen) return fail("server rendering requires a terminal snapshot");
    auto r = RenderTerminalHTML(*screen);
    if (!r) return std::unexpected(r.error());
    body = std::move(*r);
  } else {
    return fail("server rendering requires a gui or tui snapshot");
  }
  std::string doc = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
  appendEscapedHTML(doc, appName);
  doc += "</title></head><body><div id=\"tavrine-root\" data-tavrine-app=\"";
  appendEscapedHTML(doc, appName);
  doc += "\" data-tavrine-surface=\"";
  // No escaping is needed, as the branches above let only "gui" and "tui" get this far.
  doc += surface;
  doc += "\">";
  doc += body;
  doc += "</div></body></html>\n";
  return doc;
}

}  // namespace tavrine::appvm
