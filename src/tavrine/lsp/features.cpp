// The read-only feature requests: each finds the document, calls one
// function of the language service and turns its records into the
// protocol's shapes, with every span converted against its own module.
#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "language/cache.h"
#include "phase0/syntax/reader.h"
#include "tavrine/lsp/adapters.h"

namespace tavrine::lsp {

namespace {

// The head words that the outline knows, with their symbol kinds.
struct DeclarationKind {
  std::string_view head;
  int64_t kind;
};
constexpr std::array<DeclarationKind, 8> kDeclarationKinds = {{
    {"app", 5}, {"def", 12}, {"macro", 12}, {"intrinsic", 12},
    {"const", 14}, {"record", 23}, {"variant", 10}, {"protocol", 11},
}};

struct Declaration {
  std::string name;
  phase0::Span nameSpan;
  int64_t kind = 0;
};

// The name a top-level form declares, if any: "async def NAME" or a known
// head word followed by a name.
std::optional<Declaration> declaration(const phase0::Form& form) {
  const auto& terms = form.terms;
  if (terms.size() < 2) return std::nullopt;
  auto isPath = [&](size_t i) { return terms[i].kind == phase0::TermKind::Path; };
  if (isPath(0) && terms[0].text == "async") {
    if (terms.size() >= 3 && isPath(1) && terms[1].text == "def" && isPath(2)) {
      return Declaration{terms[2].text, terms[2].span, 12};
    }
    return std::nullopt;
  }
  if (!isPath(0) || !isPath(1)) return std::nullopt;
  for (const DeclarationKind& k : kDeclarationKinds) {
    if (k.head == terms[0].text) return Declaration{terms[1].text, terms[1].span, k.kind};
  }
  return std::nullopt;
}

Json emptyList() { return Json::array(); }

}  // namespace

std::optional<Document> openDocument(const lspServer& server, const std::string& uri) {
  Document doc(server.projectFiles());
  doc.module = server.relativeName(uri, doc.project);
  const auto found = doc.project.files.find(doc.module);
  if (found == doc.project.files.end()) return std::nullopt;
  doc.text = &found->second;
  return doc;
}

std::optional<int64_t> offsetAt(const Document& doc, const lspPosition& position) {
  const ByteOffset at = doc.lines().offset(*doc.text, position);
  if (!at.exists) return std::nullopt;
  return at.offset;
}

std::optional<std::string> moduleURI(const ProjectFiles& project, const std::string& module) {
  const auto uri = project.uris.find(module);
  if (uri == project.uris.end() || uri->second.empty()) return std::nullopt;
  return uri->second;
}

lspRange moduleRange(const ProjectFiles& project, const std::string& module, const phase0::Span& span) {
  return project.range(module, span);
}

std::optional<Json> locationJson(const ProjectFiles& project, const language::Location& location) {
  auto uri = moduleURI(project, location.path);
  if (!uri || !project.files.contains(location.path)) return std::nullopt;
  return Json::object({{"uri", Json::string(*uri)},
                       {"range", rangeJson(moduleRange(project, location.path, location.span))}});
}

int64_t lspSymbolKind(std::string_view kind) {
  if (kind == "record" || kind == "record type") return 23;
  if (kind == "variant" || kind == "variant type") return 10;
  if (kind == "protocol" || kind == "protocol type") return 11;
  if (kind == "constant") return 14;
  if (kind == "application") return 5;
  if (kind == "record field") return 8;
  if (kind == "protocol method") return 6;
  if (kind == "variant constructor") return 9;
  return 12;
}

int64_t lspCompletionKind(std::string_view kind) {
  if (kind == "type") return 7;
  if (kind == "method") return 2;
  if (kind == "keyword") return 14;
  if (kind == "property") return 10;
  if (kind == "variable") return 6;
  if (kind == "constructor") return 4;
  return 3;
}

int64_t stringIndex(std::span<const std::string_view> list, std::string_view text) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return static_cast<int64_t>(i);
  }
  return -1;
}

// How many forms are outlined between two looks at the cancellation.
constexpr size_t kFormsPerCheck = 256;

Json lspServer::documentSymbols(const DocumentParams& params) const {
  return documentSymbolsWork(params)(Cancellation());
}

LongWork lspServer::documentSymbolsWork(const DocumentParams& params) const {
  // An open document is read in the snapshot, which holds its text, rather
  // than copied; any other file as it is on disk now.
  ProjectSnapshot held;
  std::shared_ptr<const std::optional<std::string>> read;
  const std::string* text = nullptr;
  if (documentText(params.textDocument.uri) && (held = projectFiles(), heldBySnapshot(params.textDocument.uri))) {
    text = documentText(params.textDocument.uri);
  } else {
    read = std::make_shared<const std::optional<std::string>>(source(params.textDocument.uri));
    if (*read) text = &**read;
  }
  return [held, read, text](const Cancellation& cancel) -> Json {
    if (!text) return emptyList();
    const std::string& source = *text;
    // The language service's cached parse: the same tree, read once per text.
    const language::ParsePtr parsed = language::parseLanguage(source, &cancel);
    Json out = emptyList();
    if (!parsed || !parsed->module) return out;
    const LineIndex lines(source);
    size_t forms = 0;
    for (const phase0::Form& form : parsed->module->forms) {
      if (++forms % kFormsPerCheck == 0 && cancel.stopped()) break;
      auto d = declaration(form);
      if (!d) continue;
      out.push(Json::object({{"name", Json::string(d->name)},
                             {"kind", Json::integer(d->kind)},
                             {"range", rangeJson(lines.range(source, form.span))},
                             {"selectionRange", rangeJson(lines.range(source, d->nameSpan))}}));
    }
    return out;
  };
}

namespace {

// The relative integers of semantic tokens as JSON text, written as digits
// straight into one buffer: a large module sends hundreds of thousands of
// them, and appending each through the string's general paths cost more
// than finding the tokens.
class TokenDigits {
 public:
  explicit TokenDigits(size_t tokens) { grow(tokens * kTypicalPerToken + kMostPerToken + 2); }

  // One token's five integers, each after a comma but the very first.
  void token(const std::array<int64_t, 5>& values) {
    if (buffer_.size() - used_ < kMostPerToken) grow(buffer_.size() * 2 + kMostPerToken);
    char* at = buffer_.data() + used_;
    for (const int64_t n : values) {
      *at++ = ',';
      if (n >= 0 && n < 10) {
        *at++ = static_cast<char>('0' + n);
      } else {
        at = std::to_chars(at, buffer_.data() + buffer_.size(), n).ptr;
      }
    }
    used_ = static_cast<size_t>(at - buffer_.data());
  }

  // "[" the integers "]": the comma before the first becomes the bracket.
  std::string finish() && {
    if (used_ == 0) return "[]";
    buffer_[0] = '[';
    buffer_.resize(used_);
    buffer_ += ']';
    return std::move(buffer_);
  }

 private:
  // Five integers of at most 20 characters, each with its comma.
  static constexpr size_t kMostPerToken = 5 * 21;
  // Most integers of a token are a digit or two and a comma: room for
  // three digits each seldom has to grow.
  static constexpr size_t kTypicalPerToken = 5 * 4;

  void grow(size_t size) { buffer_.resize(size); }

  std::string buffer_;
  size_t used_ = 0;
};

}  // namespace

Json semanticTokenData(std::string_view text, const LineIndex& lines,
                       const std::vector<language::SemanticTokenCode>& tokens) {
  TokenDigits data(tokens.size());
  int64_t previousLine = 0;
  int64_t previousCharacter = 0;
  size_t line = 0;  // the tokens go through the text in order
  for (const language::SemanticTokenCode& token : tokens) {
    const lspPosition start = lines.position(text, lines.sourceOffset(text, token.span.start), line);
    size_t endLine = line;
    const lspPosition end = lines.position(text, lines.sourceOffset(text, token.span.end), endLine);
    if (start.line != end.line || start.character >= end.character) continue;
    const int64_t deltaLine = start.line - previousLine;
    data.token({deltaLine, deltaLine == 0 ? start.character - previousCharacter : start.character,
                end.character - start.character, token.type, token.modifiers});
    previousLine = start.line;
    previousCharacter = start.character;
  }
  return Json::raw(std::move(data).finish());
}

Json semanticTokenData(std::string_view text, const std::vector<language::SemanticToken>& tokens) {
  std::vector<language::SemanticTokenCode> codes;
  codes.reserve(tokens.size());
  for (const language::SemanticToken& token : tokens) {
    const int64_t type = stringIndex(language::kSemanticTokenTypes, token.type);
    if (type < 0) continue;
    uint8_t modifiers = 0;
    for (const std::string& m : token.modifiers) {
      const int64_t bit = stringIndex(language::kSemanticTokenModifiers, m);
      if (bit >= 0) modifiers |= static_cast<uint8_t>(1u << bit);
    }
    codes.push_back({token.span, static_cast<uint8_t>(type), modifiers});
  }
  return semanticTokenData(text, LineIndex(text), codes);
}

Json lspServer::semanticTokens(const DocumentParams& params) const {
  return semanticTokensWork(params)(Cancellation());
}

namespace {

// The last answers to semantic tokens, each with what it was made of: the
// texts of every file of the project and the module asked for, of which
// the tokens are a pure function. An editor asks again for a document
// whenever it shows it again or another file changes; while every text is
// the same the answer is, and comparing the texts costs a small part of
// finding the tokens. A few answers are kept, and no more bytes than the
// bound (a project larger than that is never kept).
class TokenAnswers {
 public:
  using Made = std::shared_ptr<const std::optional<Document>>;

  std::shared_ptr<const std::string> find(const Document& doc) {
    std::lock_guard guard(lock_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      const Document& kept = **it->made;
      if (kept.module == doc.module && kept.project.files == doc.project.files) return it->data;
    }
    return nullptr;
  }

  void keep(Made made, std::shared_ptr<const std::string> data) {
    size_t bytes = data->size();
    for (const auto& [path, text] : (*made)->project.files) bytes += path.size() + text.size();
    if (bytes > kMostBytes) return;
    std::vector<entry> dropped;  // freed after the lock is released
    std::lock_guard guard(lock_);
    entries_.push_back(entry{std::move(made), std::move(data), bytes});
    bytes_ += bytes;
    while (entries_.size() > kMostEntries || bytes_ > kMostBytes) {
      bytes_ -= entries_.front().bytes;
      dropped.push_back(std::move(entries_.front()));
      entries_.erase(entries_.begin());
    }
  }

 private:
  static constexpr size_t kMostEntries = 4;
  static constexpr size_t kMostBytes = size_t{64} << 20;

  struct entry {
    Made made;
    std::shared_ptr<const std::string> data;
    size_t bytes = 0;
  };
  std::mutex lock_;
  std::vector<entry> entries_;  // oldest first
  size_t bytes_ = 0;
};

TokenAnswers& tokenAnswers() {
  static TokenAnswers* answers = new TokenAnswers();  // lives to the end of the process
  return *answers;
}

}  // namespace

LongWork lspServer::semanticTokensWork(const DocumentParams& params) const {
  auto doc = std::make_shared<const std::optional<Document>>(openDocument(*this, params.textDocument.uri));
  return [doc](const Cancellation& cancel) -> Json {
    if (!*doc) return Json::object({{"data", Json::array()}});
    const Document& d = **doc;
    if (auto data = tokenAnswers().find(d)) return Json::object({{"data", Json::raw(*data)}});
    auto tokens = language::SemanticTokenCodes(d.project.files, d.module, &cancel);
    Json data = semanticTokenData(*d.text, d.lines(), tokens);
    // A stopped walk found only some of the tokens (and a stop, once
    // raised, stays raised).
    if (!cancel.stopped()) tokenAnswers().keep(doc, std::make_shared<const std::string>(data.text()));
    return Json::object({{"data", std::move(data)}});
  };
}

Json foldingRangeList(std::string_view text, const std::vector<language::FoldingRange>& ranges) {
  Json out = emptyList();
  const LineIndex lines(text);
  for (const language::FoldingRange& range : ranges) {
    const lspRange r = lines.range(text, range.span);
    if (r.start.line >= r.end.line) continue;
    out.push(Json::object({{"startLine", Json::integer(r.start.line)},
                           {"startCharacter", Json::integer(r.start.character)},
                           {"endLine", Json::integer(r.end.line)},
                           {"endCharacter", Json::integer(r.end.character)},
                           {"kind", Json::string(range.kind)}}));
  }
  return out;
}

Json lspServer::foldingRanges(const DocumentParams& params) const {
  return foldingRangesWork(params)(Cancellation());
}

LongWork lspServer::foldingRangesWork(const DocumentParams& params) const {
  auto doc = std::make_shared<const std::optional<Document>>(openDocument(*this, params.textDocument.uri));
  return [doc](const Cancellation& cancel) -> Json {
    if (!*doc) return emptyList();
    const Document& d = **doc;
    return foldingRangeList(*d.text, language::FoldingRanges(d.project.files, d.module, &cancel));
  };
}

Json lspServer::selectionRanges(const SelectionParams& params) const {
  Json out = emptyList();
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return out;
  for (const lspPosition& position : params.positions) {
    std::vector<language::SelectionRange> ranges;
    if (auto offset = offsetAt(*doc, position)) {
      ranges = language::SelectionRanges(doc->project.files, doc->module, *offset);
    }
    if (ranges.empty()) {
      out.push(Json::object({{"range", rangeJson(lspRange{position, position})}}));
      continue;
    }
    // The chain nests one object per enclosing range, as deep as the
    // source nests: written as text without recursion.
    std::string chain;
    for (size_t i = 0; i + 1 < ranges.size(); ++i) chain += "{\"parent\":";
    chain += "{\"range\":" + encodeJson(rangeJson(doc->range(ranges.back().span))) + "}";
    for (size_t i = ranges.size() - 1; i-- > 0;) {
      chain += ",\"range\":" + encodeJson(rangeJson(doc->range(ranges[i].span))) + "}";
    }
    out.push(Json::raw(std::move(chain)));
  }
  return out;
}

Json lspServer::documentLinks(const DocumentParams& params) const {
  Json out = emptyList();
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return out;
  for (const language::ModuleLink& link : language::ModuleLinks(doc->project.files, doc->module)) {
    auto uri = moduleURI(doc->project, link.target);
    if (!uri) continue;
    out.push(Json::object({{"range", rangeJson(doc->range(link.range))},
                           {"target", Json::string(*uri)},
                           {"tooltip", Json::string("Open " + link.target)}}));
  }
  return out;
}

Json lspServer::workspaceSymbols(const WorkspaceSymbolParams& params) const {
  Json out = emptyList();
  const ProjectSnapshot snapshot = projectFiles();
  const ProjectFiles& project = *snapshot;
  for (const language::Symbol& symbol : language::WorkspaceSymbols(project.files, params.query)) {
    auto location = locationJson(project, symbol.location);
    if (!location) continue;
    out.push(Json::object({{"name", Json::string(symbol.name)},
                           {"kind", Json::integer(lspSymbolKind(symbol.kind))},
                           {"containerName", Json::string(symbol.container)},
                           {"location", std::move(*location)}}));
  }
  return out;
}

Json lspServer::definition(const PositionParams& params) const {
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return Json();
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return Json();
  auto found = language::Definition(doc->project.files, doc->module, *offset);
  if (!found) return Json();
  return locationJson(doc->project, *found).value_or(Json());
}

namespace {

Json locationList(const ProjectFiles& project, const std::vector<language::Location>& locations) {
  Json out = Json::array();
  for (const language::Location& l : locations) {
    if (auto j = locationJson(project, l)) out.push(std::move(*j));
  }
  return out;
}

}  // namespace

Json lspServer::implementations(const PositionParams& params) const {
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return emptyList();
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return emptyList();
  return locationList(doc->project, language::Implementations(doc->project.files, doc->module, *offset));
}

Json lspServer::references(const ReferenceParams& params) const {
  return referencesWork(params)(Cancellation());
}

LongWork lspServer::referencesWork(const ReferenceParams& params) const {
  auto doc = std::make_shared<const std::optional<Document>>(openDocument(*this, params.textDocument.uri));
  return [doc, position = params.position,
          declarations = params.context.includeDeclaration](const Cancellation& cancel) -> Json {
    if (!*doc) return emptyList();
    const Document& d = **doc;
    auto offset = offsetAt(d, position);
    if (!offset) return emptyList();
    return locationList(d.project, language::References(d.project.files, d.module, *offset, declarations, &cancel));
  };
}

Json lspServer::documentHighlights(const PositionParams& params) const {
  Json out = emptyList();
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return out;
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return out;
  for (const language::Highlight& h : language::Highlights(doc->project.files, doc->module, *offset)) {
    out.push(Json::object({{"range", rangeJson(doc->range(h.span))},
                           {"kind", Json::integer(h.kind == "write" ? 3 : 2)}}));
  }
  return out;
}

Json lspServer::hover(const PositionParams& params) const {
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return Json();
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return Json();
  std::optional<language::Hover> found;
  bool answered = false;
  // From the view of the snapshot published last: its indexes are built,
  // where those of a text just edited may still be in the making.
  if (const ReadyView ready = readyView(); ready.view) {
    if (ready.snapshot == doc->snapshot) {
      found = ready.view->hover(doc->module, *offset);
      answered = true;
    } else if (auto after = ready.view->hoverAfter(doc->project.files, doc->snapshot, doc->module, *offset)) {
      found = std::move(*after);
      answered = true;
    }
  }
  if (!answered) found = language::HoverAt(doc->project.files, doc->module, *offset);
  if (!found) return Json();
  const std::string value = found->kind == "declaration"
                                ? "```tavrine\n" + found->header + "\n```"
                                : "**Tavrine " + found->kind + "** `" + found->header + "`";
  return Json::object({{"contents", Json::object({{"kind", Json::string("markdown")}, {"value", Json::string(value)}})},
                       {"range", rangeJson(doc->range(found->range))}});
}

Json lspServer::completion(const PositionParams& params) const {
  Json out = emptyList();
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return out;
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return out;
  // Each item replaces the whole word being typed, qualifier and all: a
  // client left to find the word itself stops at "." or "-" and would
  // insert "alias." a second time, or drop every item after "alias.pre".
  // The range is the same for every item, and no filterText is sent, as
  // some clients then take the word from the range.
  const std::string prefix = language::completionPrefix(*doc->text, *offset);
  const LineIndex& lines = doc->lines();
  const Json replaced = rangeJson(lspRange{lines.position(*doc->text, *offset - static_cast<int64_t>(prefix.size())),
                                           lines.position(*doc->text, *offset)});
  std::optional<std::vector<language::Completion>> found;
  if (const ReadyView ready = readyView(); ready.view) {
    if (ready.snapshot == doc->snapshot) found = ready.view->completions(doc->module, *offset);
    else found = ready.view->completionsAfter(doc->project.files, doc->snapshot, doc->module, *offset);
  }
  if (!found) found = language::Completions(doc->project.files, doc->module, *offset);
  for (const language::Completion& c : *found) {
    out.push(Json::object({{"label", Json::string(c.label)},
                           {"kind", Json::integer(lspCompletionKind(c.kind))},
                           {"detail", Json::string(c.detail)},
                           {"textEdit", Json::object({{"range", replaced}, {"newText", Json::string(c.label)}})}}));
  }
  return out;
}

Json lspServer::signatureHelp(const PositionParams& params) const {
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return Json();
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return Json();
  auto found = language::SignatureHelp(doc->project.files, doc->module, *offset);
  if (!found) return Json();
  Json parameters = Json::array();
  for (const std::string& p : found->parameters) parameters.push(Json::object({{"label", Json::string(p)}}));
  Json signature = Json::object({{"label", Json::string(found->label)},
                                 {"parameters", std::move(parameters)},
                                 {"activeParameter", Json::integer(found->activeParameter)}});
  return Json::object({{"signatures", Json::array({std::move(signature)})},
                       {"activeSignature", Json::integer(0)},
                       {"activeParameter", Json::integer(found->activeParameter)}});
}

}  // namespace tavrine::lsp
