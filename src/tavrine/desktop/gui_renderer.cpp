/*
 * Turns a view tree into a Tcl script that builds or updates a Tk window. Styles are collected
 * from the tree first, then each node taken from a stack writes its widget, values, bindings and
 * packing into one shared string. What flows down from a node to its children (parent path, submit
 * handler, packing side and inherited style) travels in the stack items. A running counter numbers
 * the widgets in document order, so an unchanged structure gets the same numbers in the next
 * frame.
 */
#include "tavrine/desktop/gui_renderer.h"

#include <array>
#include <vector>

#include "support/unicode.h"
#include "tavrine/desktop/gui_values.h"
#include "tavrine/desktop/tcl_words.h"

namespace tavrine::desktop {

namespace {

bool isOneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
  for (std::string_view t : tags)
    if (t == tag) return true;
  return false;
}

// Style values inside a catch {...}: a brace in the value must not close
// the catch's braces, so braces are escaped as well (Tcl reads "\{" inside
// the quoted word back as the brace).
void appendBracedTclWord(std::string& out, std::string_view text) {
  std::string word = tclWord(text);
  for (char c : word) {
    if (c == '{' || c == '}') out += '\\';
    out += c;
  }
}

}  // namespace

std::string renderNativeGUI(const appvm::Snapshot& snapshot) {
  nativeGUIRenderer renderer(collectNativeGUIStyles(snapshot.View));
  renderer.line("set ::tvn_used {}");
  renderer.line("wm title . " + tclWord(snapshot.AppName));
  renderer.render(".", "", "", snapshot.View);
  // nativeGUIFrameDelta looks for this exact line as the end of the last widget's piece, so the
  // two texts must stay the same.
  renderer.line("tvn_prune .");
  return renderer.takeScript();
}

void nativeGUIRenderer::line(std::string_view text) {
  script_ += text;
  script_ += '\n';
}

void nativeGUIRenderer::command(std::string_view kind, std::string_view path,
                                std::initializer_list<nativeGUIOption> options) {
  // nativeGUIFrameDelta cuts the script at this prefix and reads the kind and path after it, so
  // the wording and order must not change on one side alone.
  script_ += "tvn_widget ";
  script_ += kind;
  script_ += ' ';
  script_ += path;
  for (const nativeGUIOption& o : options) {
    script_ += ' ';
    script_ += o.name;
    script_ += ' ';
    // A -command value is already a bracketed list command that Tcl has to evaluate; quoting it
    // would turn it into plain text.
    if (o.name == "-command") script_ += o.value;
    else appendTclWord(script_, o.value);
  }
  script_ += '\n';
}

// Writes the same line for option lists that are built up at run time; a change to the format has
// to be made in both overloads.
void nativeGUIRenderer::command(std::string_view kind, std::string_view path,
                                const std::vector<nativeGUIOptionText>& options) {
  script_ += "tvn_widget ";
  script_ += kind;
  script_ += ' ';
  script_ += path;
  for (const nativeGUIOptionText& o : options) {
    script_ += ' ';
    script_ += o.name;
    script_ += ' ';
    if (o.name == "-command") script_ += o.value;
    else appendTclWord(script_, o.value);
  }
  script_ += '\n';
}

void nativeGUIRenderer::pack(std::string_view path, std::string_view side, const nativeGUIStyle* style) {
  script_ += "tvn_pack ";
  script_ += path;
  script_ += " -anchor nw";
  if (!side.empty()) {
    script_ += " -side ";
    script_ += side;
  }
  // Only a widget that has a width of its own and sits in a row (a non-empty side) goes without
  // -fill x.
  if (nativeGUIStyleValue(style, "width").empty() || side.empty()) script_ += " -fill x";
  if (!nativeGUIStyleValue(style, "height").empty() || !nativeGUIStyleValue(style, "min-height").empty() ||
      nativeGUIStyleValue(style, "overflow").find("auto") != std::string_view::npos)
    script_ += " -expand 1 -fill both";
  if (style) script_ += nativeGUIMarginPack(*style);
  script_ += '\n';
}

// Builds the style of a node from its classes in the order they are written, so with the classes a
// and b a property set by both takes the value of b. The node's own style text is merged last, on
// top of the classes.
nativeGUIStyle nativeGUIRenderer::styleFor(const appvm::View& node) const {
  nativeGUIStyle style;
  const std::string classes = nativeGUIString(nativeGUIProperty(node, "class"));
  size_t at = 0;
  while (at < classes.size()) {
    size_t start = classes.find_first_not_of(" \t\n\r\f\v", at);
    if (start == std::string::npos) break;
    size_t end = classes.find_first_of(" \t\n\r\f\v", start);
    if (end == std::string::npos) end = classes.size();
    auto found = styles_.find(std::string_view(classes).substr(start, end - start));
    if (found != styles_.end())
      for (const auto& [name, value] : found->second) style[name] = value;
    at = end;
  }
  mergeNativeGUIDeclarations(style, nativeGUIString(nativeGUIProperty(node, "style")));
  return style;
}

// The bracketed list command runs when the line is read and yields a script in which the handler
// is still one word when the click fires.
void nativeGUIRenderer::clickBinding(std::string_view path, const appvm::View& node) {
  std::string_view handler = nativeGUIHandler(node, "click");
  if (handler.empty()) return;
  script_ += "bind ";
  script_ += path;
  script_ += " <Button-1> [list tvn_emit ";
  appendTclWord(script_, handler);
  script_ += " event {}]\n";
}

void nativeGUIRenderer::inputBinding(std::string_view path, std::string_view event, std::string_view procedure,
                                     std::string_view handler) {
  if (handler.empty()) return;
  script_ += "bind ";
  script_ += path;
  script_ += ' ';
  script_ += event;
  script_ += " [list ";
  script_ += procedure;
  script_ += ' ';
  appendTclWord(script_, handler);
  script_ += ' ';
  appendTclWord(script_, path);
  script_ += "]\n";
}

void nativeGUIRenderer::render(std::string_view parent, std::string_view submit, std::string_view side,
                               const appvm::View& node) {
  // Every line of a node comes before the lines of its children, so a
  // stack of pending nodes gives document order without recursion.
  std::vector<Item> pending;
  pending.push_back(Item{&node, std::string(parent), std::string(submit), std::string(side)});
  while (!pending.empty()) {
    // The item is moved out before the pop and handed over by value, because renderNode pushes
    // onto the same vector and may reallocate it.
    Item item = std::move(pending.back());
    pending.pop_back();
    renderNode(std::move(item), pending);
  }
}

// Writes the lines of one node and queues those children that get widgets of their own. Only
// fragments and the frame branch at the end queue any; the other branches push nothing.
void nativeGUIRenderer::renderNode(Item item, std::vector<Item>& pending) {
  const appvm::View& node = *item.node;
  const std::string& tag = node.Tag;
  if (tag == "stylesheet") return;
  if (tag.empty()) {
    // Blank text returns before the counter is raised, so whitespace between elements does not
    // shift the numbers of later widgets.
    if (unicode::trimSpace(node.Text).empty()) return;
    const std::string path = nativeGUIChildPath(item.parent, ++counter_);
    std::vector<nativeGUIOptionText> options{{"-text", node.Text}, {"-anchor", "w"}, {"-justify", "left"}};
    appendNativeGUIStyleOptions(options, nativeGUIWidgetClass::Label, {}, item.inherited);
    command("label", path, options);
    pack(path, item.side, nullptr);
    return;
  }
  if (tag == "fragment") {
    // Children are pushed last to first so that the first is popped next. A fragment has no
    // widget, so its children take over its parent, side and inherited style.
    for (size_t i = node.childCount(); i > 0; --i)
      pending.push_back(Item{&node.child(i - 1), item.parent, item.submit, item.side, item.inherited});
    return;
  }

  const std::string path = nativeGUIChildPath(item.parent, ++counter_);
  const nativeGUIStyle style = styleFor(node);
  nativeGUIInherited own = nativeGUIInherit(item.inherited, style);
  // The bold or italic of a tag is added only when fontSet holds, and an explicit font-weight or
  // font-style wins. b and i have no label branch below: they become frames and pass the flag on
  // to their text through own.
  if (own.fontSet) {
    if (isOneOf(tag, {"h1", "h2", "h3", "strong", "b"}) && nativeGUIStyleValue(&style, "font-weight").empty())
      own.bold = true;
    if (isOneOf(tag, {"em", "i"}) && nativeGUIStyleValue(&style, "font-style").empty()) own.italic = true;
  }
  const std::string_view display = nativeGUIStyleValue(&style, "display");
  // Flex, grid and ui-row all pack their children from the left; other containers leave the side
  // out of the pack line.
  const std::string childSide = display == "flex" || display == "grid" || tag == "ui-row" ? "left" : "";
  // The pointer and the text are kept apart because a value that is present but empty still has to
  // be written for an entry or a text widget.
  const value::Value* valueProperty = nativeGUIProperty(node, "value");
  const std::string value = nativeGUIString(valueProperty);
  std::vector<nativeGUIOptionText> options;
  // Appends to options, so it has to be called after a branch has assigned its own list, which
  // would otherwise wipe out the style.
  auto styled = [&](nativeGUIWidgetClass kind) { appendNativeGUIStyleOptions(options, kind, style, own); };

  if (isOneOf(tag, {"a", "p", "em", "span", "label", "pre", "h4", "h5", "h6", "h1", "h2", "h3", "strong"})) {
    options = {{"-text", nativeGUIText(node)}, {"-anchor", "w"}, {"-justify", "left"}, {"-wraplength", "820"}};
    if (!own.fontSet) {
      if (tag == "h1") options.push_back({"-font", "TkHeadingFont"});
      else if (isOneOf(tag, {"h2", "h3", "strong"})) options.push_back({"-font", "TkDefaultFont 10 bold"});
    }
    // A clickable text shows the hand, as a link does.
    if (!nativeGUIHandler(node, "click").empty()) options.push_back({"-cursor", "hand2"});
    styled(nativeGUIWidgetClass::Label);
    command("label", path, options);
    clickBinding(path, node);
    pack(path, item.side, &style);
  } else if (tag == "br" || tag == "ui-spacer") {
    command("frame", path, {{"-height", "10"}});
    line("tvn_pack " + path + " -fill x");
  } else if (tag == "hr") {
    command("ttk::separator", path, {{"-orient", "horizontal"}});
    line("tvn_pack " + path + " -fill x -pady 6");
  } else if (isOneOf(tag, {"img", "process-view", "runtime-preview"})) {
    command("label", path,
            {{"-text", "[" + tag + "]"}, {"-anchor", "center"}, {"-relief", "sunken"}, {"-height", "8"}});
    pack(path, item.side, &style);
  } else if (tag == "input") {
    if (nativeGUIString(nativeGUIProperty(node, "type")) == "checkbox") {
      styled(nativeGUIWidgetClass::Check);
      command("checkbutton", path, options);
    } else {
      styled(nativeGUIWidgetClass::Entry);
      command("entry", path, options);
      // Without a value the entry is the user's alone: what they typed stays.
      if (valueProperty) line("tvn_value " + path + " " + tclWord(value));
      inputBinding(path, "<KeyRelease>", "tvn_entry", nativeGUIHandler(node, "input"));
    }
    pack(path, item.side, &style);
  } else if (tag == "button") {
    std::string_view handler = nativeGUIHandler(node, "click");
    // A submit button without a click handler of its own uses the submit handler of the nearest
    // enclosing form that has one, carried down in item.submit.
    if (handler.empty() && nativeGUIString(nativeGUIProperty(node, "type")) == "submit") handler = item.submit;
    options = {{"-text", nativeGUIText(node)}};
    if (nativeGUIBool(nativeGUIProperty(node, "disabled"))) options.push_back({"-state", "disabled"});
    if (!handler.empty()) options.push_back({"-command", "[list tvn_emit " + tclWord(handler) + " event {}]"});
    styled(nativeGUIWidgetClass::Button);
    command("button", path, options);
    pack(path, item.side, &style);
  } else if (tag == "canvas") {
    renderCanvas(path, item.side, style, node, own);
  } else if (tag == "select") {
    std::vector<std::string> choices;
    for (size_t i = 0; i < node.childCount(); ++i)
      if (node.child(i).Tag == "option") choices.push_back(nativeGUIText(node.child(i)));
    command("ttk::combobox", path, {{"-values", tclList(choices)}, {"-state", "readonly"}});
    // This is not a tvn_value line, so nativeGUIFrameDelta does not repeat it when the widget's
    // piece is unchanged.
    if (!value.empty()) line(path + " set " + tclWord(value));
    // A change is answered by an action of the model alone or by a message
    // without payload, neither of which can take the picked text: the pick
    // is reported bare. The input event is the one that carries the text.
    if (std::string_view change = nativeGUIHandler(node, "change"); !change.empty())
      line("bind " + path + " <<ComboboxSelected>> [list tvn_emit " + tclWord(change) + " event {}]");
    else
      inputBinding(path, "<<ComboboxSelected>>", "tvn_entry", nativeGUIHandler(node, "input"));
    pack(path, item.side, &style);
  } else if (tag == "textarea" || tag == "code-editor") {
    options = {{"-height", "8"}, {"-wrap", "word"}};
    styled(nativeGUIWidgetClass::Text);
    command("text", path, options);
    // A value is the application's; without one, the text inside only
    // fills the widget when it is made, and after that it is the user's.
    if (valueProperty) line("tvn_value " + path + " " + tclWord(value));
    else if (std::string content = nativeGUIText(node); !content.empty())
      line("tvn_value " + path + " " + tclWord(content) + " 1");
    inputBinding(path, "<KeyRelease>", "tvn_text", nativeGUIHandler(node, "input"));
    pack(path, item.side, &style);
  } else {
    styled(nativeGUIWidgetClass::Frame);
    command("frame", path, options);
    pack(path, item.side, &style);
    // A form's submit handler replaces the outer one for its own descendants only; a form without
    // one lets the outer handler through.
    std::string_view submit = item.submit;
    if (tag == "form")
      if (std::string_view formSubmit = nativeGUIHandler(node, "submit"); !formSubmit.empty()) submit = formSubmit;
    for (size_t i = node.childCount(); i > 0; --i)
      pending.push_back(Item{&node.child(i - 1), path, std::string(submit), childSide, own});
  }
}

}  // namespace tavrine::desktop
