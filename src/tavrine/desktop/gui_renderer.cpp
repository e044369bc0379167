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
  renderer.line("tvn_prune .");
  return renderer.takeScript();
}

void nativeGUIRenderer::line(std::string_view text) {
  script_ += text;
  script_ += '\n';
}

void nativeGUIRenderer::command(std::string_view kind, std::string_view path,
                                std::initializer_list<nativeGUIOption> options) {
  script_ += "tvn_widget ";
  script_ += kind;
  script_ += ' ';
  script_ += path;
  for (const nativeGUIOption& o : options) {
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
  if (nativeGUIStyleValue(style, "width").empty() || side.empty()) script_ += " -fill x";
  if (!nativeGUIStyleValue(style, "height").empty() || !nativeGUIStyleValue(style, "min-height").empty() ||
      nativeGUIStyleValue(style, "overflow").find("auto") != std::string_view::npos)
    script_ += " -expand 1 -fill both";
  if (int64_t margin = nativeGUISize(nativeGUIStyleValue(style, "margin"), 0); margin > 0) {
    script_ += " -padx " + std::to_string(margin) + " -pady " + std::to_string(margin);
  }
  script_ += '\n';
}

void nativeGUIRenderer::applyWidgetStyle(std::string_view path, const nativeGUIStyle& style, bool textLike) {
  auto colour = [&](std::string_view option, std::string_view value) {
    script_ += "catch {";
    script_ += path;
    script_ += " configure ";
    script_ += option;
    script_ += ' ';
    appendBracedTclWord(script_, value);
    script_ += "}\n";
  };
  if (std::string_view background = nativeGUIStyleValue(&style, "background"); !background.empty())
    colour("-background", background);
  if (textLike) {
    if (std::string_view foreground = firstNativeGUIStyle(&style, {"foreground", "color"}); !foreground.empty())
      colour("-foreground", foreground);
    if (int64_t padding = nativeGUISize(nativeGUIStyleValue(&style, "padding"), 0); padding > 0) {
      const std::string n = std::to_string(padding);
      line("catch {" + std::string(path) + " configure -padx " + n + " -pady " + n + "}");
    }
  }
  if (int64_t width = nativeGUISize(nativeGUIStyleValue(&style, "width"), -1); width > 0)
    line("catch {" + std::string(path) + " configure -width " + std::to_string(width / 8) + "}");
}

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

void nativeGUIRenderer::clickBinding(std::string_view path, const appvm::View& node) {
  std::string_view handler = nativeGUIHandler(node, "click");
  if (handler.empty()) return;
  script_ += "bind ";
  script_ += path;
  script_ += " <Button-1> [list tvn_emit ";
  appendTclWord(script_, handler);
  script_ += " event {}]\n";
  script_ += path;
  script_ += " configure -cursor hand2\n";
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
    Item item = std::move(pending.back());
    pending.pop_back();
    renderNode(std::move(item), pending);
  }
}

void nativeGUIRenderer::renderNode(Item item, std::vector<Item>& pending) {
  const appvm::View& node = *item.node;
  auto queueChildren = [&](std::string_view parent, std::string_view submit, std::string_view side) {
    for (size_t i = node.childCount(); i > 0; --i)
      pending.push_back(Item{&node.child(i - 1), std::string(parent), std::string(submit), std::string(side)});
  };
  const std::string& tag = node.Tag;
  if (tag == "stylesheet") return;
  if (tag.empty()) {
    if (unicode::trimSpace(node.Text).empty()) return;
    const std::string path = nativeGUIChildPath(item.parent, ++counter_);
    command("label", path, {{"-text", node.Text}, {"-anchor", "w"}, {"-justify", "left"}});
    pack(path, item.side, nullptr);
    return;
  }
  if (tag == "fragment") {
    queueChildren(item.parent, item.submit, item.side);
    return;
  }

  const std::string path = nativeGUIChildPath(item.parent, ++counter_);
  const nativeGUIStyle style = styleFor(node);
  const std::string_view display = nativeGUIStyleValue(&style, "display");
  const std::string childSide = display == "flex" || display == "grid" || tag == "ui-row" ? "left" : "";
  const std::string value = nativeGUIString(nativeGUIProperty(node, "value"));

  if (isOneOf(tag, {"a", "p", "em", "span", "label", "pre", "h4", "h5", "h6", "h1", "h2", "h3", "strong"})) {
    const std::string text = nativeGUIText(node);
    if (tag == "h1") {
      command("label", path,
              {{"-text", text}, {"-anchor", "w"}, {"-justify", "left"}, {"-wraplength", "820"},
               {"-font", "TkHeadingFont"}});
    } else if (isOneOf(tag, {"h2", "h3", "strong"})) {
      command("label", path,
              {{"-text", text}, {"-anchor", "w"}, {"-justify", "left"}, {"-wraplength", "820"},
               {"-font", "TkDefaultFont 10 bold"}});
    } else {
      command("label", path, {{"-text", text}, {"-anchor", "w"}, {"-justify", "left"}, {"-wraplength", "820"}});
    }
    clickBinding(path, node);
    applyWidgetStyle(path, style, true);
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
      command("checkbutton", path, {});
    } else {
      command("entry", path, {});
      line(path + " delete 0 end");
      if (!value.empty()) line(path + " insert 0 " + tclWord(value));
      inputBinding(path, "<KeyRelease>", "tvn_entry", nativeGUIHandler(node, "input"));
    }
    applyWidgetStyle(path, style, true);
    pack(path, item.side, &style);
  } else if (tag == "button") {
    std::string_view handler = nativeGUIHandler(node, "click");
    if (handler.empty() && nativeGUIString(nativeGUIProperty(node, "type")) == "submit") handler = item.submit;
    const std::string text = nativeGUIText(node);
    const bool disabled = nativeGUIBool(nativeGUIProperty(node, "disabled"));
    std::string commandText;
    if (!handler.empty()) commandText = "[list tvn_emit " + tclWord(handler) + " event {}]";
    if (disabled && !handler.empty()) {
      command("button", path, {{"-text", text}, {"-state", "disabled"}, {"-command", commandText}});
    } else if (disabled) {
      command("button", path, {{"-text", text}, {"-state", "disabled"}});
    } else if (!handler.empty()) {
      command("button", path, {{"-text", text}, {"-command", commandText}});
    } else {
      command("button", path, {{"-text", text}});
    }
    applyWidgetStyle(path, style, true);
    pack(path, item.side, &style);
  } else if (tag == "canvas") {
    renderCanvas(path, item.side, style, node);
  } else if (tag == "select") {
    std::vector<std::string> options;
    for (size_t i = 0; i < node.childCount(); ++i)
      if (node.child(i).Tag == "option") options.push_back(nativeGUIText(node.child(i)));
    command("ttk::combobox", path, {{"-values", tclList(options)}, {"-state", "readonly"}});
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
    command("text", path, {{"-height", "8"}, {"-wrap", "word"}});
    line(path + " delete 1.0 end");
    const std::string content = value.empty() ? nativeGUIText(node) : value;
    if (!content.empty()) line(path + " insert 1.0 " + tclWord(content));
    inputBinding(path, "<KeyRelease>", "tvn_text", nativeGUIHandler(node, "input"));
    applyWidgetStyle(path, style, true);
    pack(path, item.side, &style);
  } else {
    command("frame", path, {});
    applyWidgetStyle(path, style, false);
    pack(path, item.side, &style);
    std::string_view submit = item.submit;
    if (tag == "form")
      if (std::string_view own = nativeGUIHandler(node, "submit"); !own.empty()) submit = own;
    queueChildren(path, submit, childSide);
  }
}

}  // namespace tavrine::desktop
