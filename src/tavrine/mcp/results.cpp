/*
 * Shapes tool outcomes into the JSON result a client receives. A success keeps its value whole
 * beside a clipped text copy. A failure goes through safeText for its message and safeValue for
 * its details, and safeValue hands each text it meets back to safeText. The redactions in safeText
 * work one after another on a single string, so each sees what the earlier ones left.
 */
#include "tavrine/mcp/results.h"

#include <re2/re2.h>

#include <filesystem>
#include <vector>

namespace tavrine::mcp {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position, so the loop would never end.
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Searching resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    at += to.size();
  }
}

const RE2& credentialPattern() {
  // Compiled once, on first use, and shared by all threads. Group 1 keeps the label:
  // "Authorization: Bearer abc" keeps "Authorization: Bearer" and loses "abc". A blank alone also
  // separates label and value.
  static const RE2 pattern(
      R"((?i)(authorization(?:\s*:\s*bearer)?|bearer|api[_-]?key|access[_-]?token|token|password|passwd|secret|credential)(?:\s*[:=]\s*|\s+)[^\s&,;]+)");
  return pattern;
}

}  // namespace

std::string truncateMCPText(std::string_view text, size_t n) {
  if (text.size() <= n) return std::string(text);
  // The limit counts bytes of the original text. The ellipsis comes on top, three bytes in UTF-8.
  std::string cut(text.substr(0, n));
  cut += "\u2026";
  return cut;
}

std::string candidatePrefix() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / "tavrine-mcp-candidate-").string();
}

std::string safeText(const Config& config, std::string_view input) {
  std::string text(input);
  if (!config.root.empty()) replaceAll(text, config.root, ".");
  const std::string prefix = candidatePrefix();
  // The random part of the name ends at the first blank, slash, colon or backslash, so
  // "/tmp/tavrine-mcp-candidate-Ab12Cd/main.tvn:3" keeps "/main.tvn:3" behind the mark. The mark
  // does not contain the prefix, so the search ends.
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) {
    size_t end = text.find_first_of(" /:\\", at + prefix.size());
    if (end == std::string::npos) end = text.size();
    text.replace(at, end - at, "<temporary-project>");
  }
  for (const std::string& secret : config.sensitiveValues) replaceAll(text, secret, "<redacted>");
  // A value already replaced above may match again behind its label, and comes out the same.
  RE2::GlobalReplace(&text, credentialPattern(), R"(\1=<redacted>)");
  if (size_t dump = text.find(kStackDumpMarker); dump != std::string::npos) {
    text.resize(dump);
    text += "\n<stack trace redacted>";
  }
  return text;
}

Json safeValue(const Config& config, const Json& root) {
  // Values from outside may nest deeply: an explicit stack of containers
  // being copied, each finished into its parent.
  struct Open {
    // One of list and map is set, because scalar() takes every other value before open() is
    // reached. index and next say where the walk resumes once a child container is finished.
    const value::List* list = nullptr;
    const value::Map* map = nullptr;
    size_t index = 0;
    value::Map::Entries::const_iterator next;
    std::vector<Json> items;
    JsonMembers members;
  };
  // Returns the finished copy of anything that is not a container, and none for a list or map,
  // which the walk must open.
  auto scalar = [&](const Json& v) -> std::optional<Json> {
    if (auto text = textOf(v)) return jsonText(safeText(config, *text));
    if (!value::asList(v) && !value::asMap(v)) return v;
    return std::nullopt;
  };
  auto open = [](const Json& v) {
    Open o;
    o.list = value::asList(v);
    o.map = value::asMap(v);
    if (o.map) o.next = o.map->entries.begin();
    return o;
  };
  if (auto s = scalar(root)) return *s;
  std::vector<Open> stack;
  std::vector<std::string> keys;  // the key under which each open map waits in its parent
  stack.push_back(open(root));
  keys.emplace_back();
  for (;;) {
    // This reference holds for one round only: pushing or popping below may move or destroy the
    // element.
    Open& top = stack.back();
    const Json* child = nullptr;
    std::string key;
    if (top.list && top.index < top.list->items.size()) {
      child = &top.list->items[top.index++];
    } else if (top.map && top.next != top.map->entries.end()) {
      key = top.next->first;
      child = &top.next->second;
      ++top.next;
    }
    if (!child) {
      Json done = top.list ? jsonList(std::move(top.items)) : jsonObject(std::move(top.members));
      std::string doneKey = std::move(keys.back());
      stack.pop_back();
      keys.pop_back();
      if (stack.empty()) return done;
      Open& parent = stack.back();
      if (parent.list) parent.items.push_back(std::move(done));
      else parent.members.emplace(std::move(doneKey), std::move(done));
      continue;
    }
    if (auto s = scalar(*child)) {
      if (top.list) top.items.push_back(std::move(*s));
      else top.members.emplace(std::move(key), std::move(*s));
      continue;
    }
    // The child lives on inside its parent, which outlives this walk.
    stack.push_back(open(*child));
    // Grows and shrinks in step with stack. A list's child gets an empty key, which is not used.
    keys.push_back(std::move(key));
  }
}

Json mcpToolSuccess(std::string_view name, const Json& v) {
  // A value that cannot be encoded only empties the text; the structured content still carries it.
  auto encoded = encodeCompact(v);
  std::string text = std::string(name) + " succeeded: " + truncateMCPText(encoded ? *encoded : "", kContentTextBytes);
  return jsonObject({{"content", jsonList({jsonObject({{"text", jsonText(std::move(text))}, {"type", jsonText("text")}})})},
                     {"isError", jsonBool(false)},
                     {"structuredContent", v}});
}

Json toolFailure(const Config& config, const ToolFailure& failure) {
  std::string text = safeText(config, failure.message);
  // The text is copied here and moved away only in the return below, so this line has to come
  // first.
  JsonMembers structured{{"error", jsonText(text)}, {"ok", jsonBool(false)}};
  if (failure.details) structured.emplace("details", safeValue(config, *failure.details));
  return jsonObject({{"content", jsonList({jsonObject({{"text", jsonText(std::move(text))}, {"type", jsonText("text")}})})},
                     {"isError", jsonBool(true)},
                     {"structuredContent", jsonObject(std::move(structured))}});
}

}  // namespace tavrine::mcp
