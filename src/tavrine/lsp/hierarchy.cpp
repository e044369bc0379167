// Call and type hierarchies. An item carries its module path and the byte
// offset of its name back to the server in "data", which is all that the
// follow-up requests read.
#include "tavrine/lsp/adapters.h"

namespace tavrine::lsp {

namespace {

// The protocol's item, or nothing when the client could not be shown it.
template <class Item>
std::optional<Json> hierarchyItem(const ProjectFiles& project, const Item& item) {
  const std::string& module = item.location.path;
  auto uri = moduleURI(project, module);
  // The text is looked up as well as the URI because the name's offset below is converted against
  // it. A module that lacks either gives no item, and the callers then leave that entry out of
  // their answer.
  const auto text = project.files.find(module);
  if (!uri || text == project.files.end()) return std::nullopt;
  // "range" covers the whole location and "selectionRange" the narrower selection. The offset in
  // "data" is the start of the selection, passed through sourceOffset, so it must stay in step
  // with what the follow-up requests hand to the language service.
  return Json::object(
      {{"name", Json::string(item.name)},
       {"kind", Json::integer(lspSymbolKind(item.kind))},
       {"uri", Json::string(*uri)},
       {"range", rangeJson(project.range(module, item.location.span))},
       {"selectionRange", rangeJson(project.range(module, item.selection))},
       {"data", Json::object({{"path", Json::string(module)},
                              {"offset", Json::integer(project.lineIndex(module).sourceOffset(
                                             text->second, item.selection.start))}})}});
}

// Converts spans that all lie in one module: a span of another module would be measured against
// the wrong text.
Json ranges(const ProjectFiles& project, const std::string& module, const std::vector<phase0::Span>& spans) {
  Json out = Json::array();
  for (const phase0::Span& s : spans) out.push(rangeJson(moduleRange(project, module, s)));
  return out;
}

// The shared body of both prepare requests. The list holds one item at most, and stays empty when
// the document, the position or the item is not found.
template <class Prepare>
Json prepared(const lspServer& server, const PositionParams& params, Prepare prepare) {
  Json out = Json::array();
  auto doc = openDocument(server, params.textDocument.uri);
  if (!doc) return out;
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return out;
  if (auto item = prepare(doc->project.files, doc->module, *offset)) {
    if (auto j = hierarchyItem(doc->project, *item)) out.push(std::move(*j));
  }
  return out;
}

// The shared body of the supertype and subtype requests, which differ only in the function passed
// as find.
template <class Find>
Json typeItems(const lspServer& server, const HierarchyParams& params, Find find) {
  Json out = Json::array();
  // The snapshot stays in a local variable because project is a reference into it.
  const ProjectSnapshot snapshot = server.projectFiles();
  const ProjectFiles& project = *snapshot;
  const HierarchyData& data = params.item.data;
  // The path comes back from the client and may name a module that this snapshot does not have, as
  // the project can change between the requests.
  if (!project.files.contains(data.path)) return out;
  for (const language::TypeHierarchyItem& item : find(project.files, data.path, data.offset)) {
    if (auto j = hierarchyItem(project, item)) out.push(std::move(*j));
  }
  return out;
}

}  // namespace

Json lspServer::prepareCallHierarchy(const PositionParams& params) const {
  return prepared(*this, params, language::PrepareCallHierarchy);
}

Json lspServer::incomingCalls(const HierarchyParams& params) const {
  Json out = Json::array();
  const ProjectSnapshot snapshot = projectFiles();
  const ProjectFiles& project = *snapshot;
  const HierarchyData& data = params.item.data;
  if (!project.files.contains(data.path)) return out;
  for (const language::IncomingCall& call : language::IncomingCalls(project.files, data.path, data.offset)) {
    auto from = hierarchyItem(project, call.from);
    if (!from) continue;
    // The call sites of an incoming call lie in the caller, so they are converted against the
    // caller's module, not the one asked about.
    out.push(Json::object(
        {{"from", std::move(*from)}, {"fromRanges", ranges(project, call.from.location.path, call.fromRanges)}}));
  }
  return out;
}

Json lspServer::outgoingCalls(const HierarchyParams& params) const {
  Json out = Json::array();
  const ProjectSnapshot snapshot = projectFiles();
  const ProjectFiles& project = *snapshot;
  const HierarchyData& data = params.item.data;
  if (!project.files.contains(data.path)) return out;
  for (const language::OutgoingCall& call : language::OutgoingCalls(project.files, data.path, data.offset)) {
    auto to = hierarchyItem(project, call.to);
    if (!to) continue;
    // Here the ranges belong to the module asked about, which holds the calls: if a function in
    // module a calls one in module b, "to" points into b and "fromRanges" into a.
    out.push(Json::object({{"to", std::move(*to)}, {"fromRanges", ranges(project, data.path, call.fromRanges)}}));
  }
  return out;
}

Json lspServer::prepareTypeHierarchy(const PositionParams& params) const {
  return prepared(*this, params, language::PrepareTypeHierarchy);
}

Json lspServer::typeSupertypes(const HierarchyParams& params) const {
  return typeItems(*this, params, language::TypeSupertypes);
}

Json lspServer::typeSubtypes(const HierarchyParams& params) const {
  return typeItems(*this, params, language::TypeSubtypes);
}

}  // namespace tavrine::lsp
