/*
 * Converts compiler diagnostics to JSON for tool results. mcpDiagnostics looks up the text of each
 * diagnostic's file and has mcpSpan measure the primary span in it. Secondary spans, fixes and
 * macro frames go through span() instead, which passes positions on as given and adds no UTF-16
 * column.
 */
#include "tavrine/mcp/tool_diagnostics.h"

#include "support/utf8.h"

namespace tavrine::mcp {

namespace {

Json position(const phase0::Position& p) {
  return jsonObject({{"column", jsonInt(p.column)}, {"line", jsonInt(p.line)}, {"offset", jsonInt(p.offset)}});
}

Json span(const phase0::Span& s) { return jsonObject({{"end", position(s.end)}, {"start", position(s.start)}}); }

Json source(const phase0::SyntaxSource& s) {
  return jsonObject({{"module", jsonText(s.module)}, {"span", span(s.span)}});
}

}  // namespace

// The result counts from zero. If a line starts with a two-byte letter and a four-byte emoji, the
// offset just after them, 6 bytes into the line, gives 1 + 2 = 3.
int64_t mcpUTF16Column(std::string_view text, int64_t offset) {
  // Tested before the cast below, which would turn a negative offset into a huge one and measure
  // to the end of the text.
  if (offset < 0) return 0;
  const size_t end = std::min(static_cast<size_t>(offset), text.size());
  const size_t lineFeed = text.substr(0, end).rfind('\n');
  size_t i = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
  int64_t units = 0;
  while (i < end) {
    const utf8::Decoded d = utf8::decode(text, i);
    // Code points above U+FFFF take a surrogate pair, hence two units. Decoding reads from the
    // whole text, so an offset inside a character counts that character in full.
    units += d.valid && d.rune > 0xFFFF ? 2 : 1;
    i += d.length;
  }
  return units;
}

Json mcpSpan(std::string_view text, const phase0::Position& start, const phase0::Position& end) {
  auto point = [&](const phase0::Position& p) {
    return jsonObject({{"column", jsonInt(p.column)},
                       {"line", jsonInt(p.line)},
                       {"utf16Column", jsonInt(mcpUTF16Column(text, p.offset))}});
  };
  return jsonObject({{"end", point(end)},
                     {"endByte", jsonInt(end.offset)},
                     {"start", point(start)},
                     {"startByte", jsonInt(start.offset)}});
}

Json mcpDiagnostics(const FileMap& files, const std::vector<phase0::Diagnostic>& diagnostics) {
  std::vector<Json> out;
  for (const phase0::Diagnostic& d : diagnostics) {
    auto it = files.find(d.path);
    // With no text every utf16Column comes out as 0, while lines, columns and byte offsets still
    // come from the diagnostic.
    const std::string_view text = it == files.end() ? std::string_view() : std::string_view(it->second);
    // Each stays null when its collection is empty, so a client sees null here and not an empty
    // list.
    Json secondary = jsonNull(), fixes = jsonNull(), macroStack = jsonNull();
    if (!d.secondary.empty()) {
      std::vector<Json> items;
      for (const auto& s : d.secondary) items.push_back(span(s));
      secondary = jsonList(std::move(items));
    }
    if (!d.fixes.empty()) {
      std::vector<Json> items;
      for (const auto& f : d.fixes)
        items.push_back(jsonObject(
            {{"newText", jsonText(f.newText)}, {"span", span(f.span)}, {"title", jsonText(f.title)}}));
      fixes = jsonList(std::move(items));
    }
    if (!d.macroStack.empty()) {
      std::vector<Json> items;
      for (const auto& m : d.macroStack)
        items.push_back(jsonObject({{"definition", source(m.definition)},
                                    {"invocation", source(m.invocation)},
                                    {"macro", jsonText(m.macro)}}));
      macroStack = jsonList(std::move(items));
    }
    out.push_back(jsonObject({{"code", jsonText(d.code)},
                              {"fixes", std::move(fixes)},
                              {"macroStack", std::move(macroStack)},
                              {"message", jsonText(d.message)},
                              {"path", jsonText(d.path)},
                              {"secondary", std::move(secondary)},
                              {"span", mcpSpan(text, d.primary.start, d.primary.end)}}));
  }
  return jsonList(std::move(out));
}

}  // namespace tavrine::mcp
