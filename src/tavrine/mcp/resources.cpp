#include "tavrine/mcp/resources.h"

#include <shared_mutex>

#include "mcpdocs/corpus.h"
#include "runtimecontract/information.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"

namespace tavrine::mcp {

namespace {

Json resource(std::string uri, std::string name, std::string mime) {
  return jsonObject({{"mimeType", jsonText(std::move(mime))}, {"name", jsonText(std::move(name))},
                     {"uri", jsonText(std::move(uri))}});
}

// The URI is echoed as the client wrote it, so the client can match the answer to its request.
Json readResult(std::string_view uri, std::string mime, std::string text) {
  return jsonObject({{"mimeType", jsonText(std::move(mime))},
                     {"text", jsonText(std::move(text))},
                     {"uri", jsonText(std::string(uri))}});
}

// Carries the documents' metadata without their content; a client takes the uri from here and
// reads the text separately.
Result<std::string> docsIndex(const knowledge::Corpus& corpus) {
  std::vector<Json> documents;
  for (const auto& d : corpus.Documents)
    documents.push_back(jsonObject({{"authority", jsonText(d.Authority)},
                                    {"digest", jsonText(d.Digest)},
                                    {"kind", jsonText(d.Kind)},
                                    {"lifecycle", jsonText(d.Lifecycle)},
                                    {"title", jsonText(d.Title)},
                                    {"uri", jsonText(mcpdocs::mcpKnowledgeURI(d))},
                                    {"version", jsonText(d.Version)}}));
  return encodeCompact(jsonObject({{"bytecodeVersion", jsonText(corpus.BytecodeVersion)},
                                   {"compilerVersion", jsonText(corpus.CompilerVersion)},
                                   {"documents", jsonList(std::move(documents))},
                                   {"revision", jsonText(corpus.Revision)},
                                   {"standardLibraryDigest", jsonText(corpus.StandardLibraryDigest)}}));
}

// The kind must match exactly. A kind that no document has gives an empty list, not an error.
Result<std::string> kindIndex(const knowledge::Corpus& corpus, std::string_view kind) {
  std::vector<Json> resources;
  for (const auto& d : corpus.Documents)
    if (d.Kind == kind)
      resources.push_back(jsonObject({{"digest", jsonText(d.Digest)},
                                      {"sourcePath", jsonText(d.SourcePath)},
                                      {"title", jsonText(d.Title)},
                                      {"uri", jsonText(mcpdocs::mcpKnowledgeURI(d))}}));
  return encodeCompact(jsonObject({{"resources", jsonList(std::move(resources))}, {"revision", jsonText(corpus.Revision)}}));
}

}  // namespace

Result<const knowledge::Corpus*> loadDocumentationCorpus() {
  return mcpdocs::LoadForCompiler(runtimecontract::kToolchainVersion);
}

std::string mcpDocumentMIME(const knowledge::Document& d) {
  return d.SourcePath.ends_with(".tvn") ? "text/x-tavrine" : "text/markdown";
}

std::string mcpWorkspaceMIME(std::string_view path) {
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".tvn") return "text/x-tavrine";
  if (extension == ".md" || extension == ".markdown") return "text/markdown";
  // What remains of the allowed project files after the extensions above is the root's manifest
  // and lock, so "tavrine.lock" is served as JSON too.
  return "application/json";
}

Result<std::vector<Json>> listResources(Server& server) {
  auto corpus = loadDocumentationCorpus();
  if (!corpus) return std::unexpected(corpus.error());
  std::vector<Json> list{resource("tavrine://docs/index", "Tavrine documentation index", "application/json"),
                         resource("tavrine://stdlib/index", "Tavrine standard-library index", "application/json"),
                         resource("tavrine://examples/index", "Verified Tavrine examples", "application/json")};
  for (const auto& d : (*corpus)->Documents) {
    list.push_back(jsonObject({{"description", jsonText(d.Kind + "; " + d.Authority + "; " + d.Lifecycle)},
                               {"mimeType", jsonText(mcpDocumentMIME(d))},
                               {"name", jsonText(d.Title)},
                               {"uri", jsonText(mcpdocs::mcpKnowledgeURI(d))}}));
  }
  // Taken after the documentation part, which does not touch the workspace, and held to the return
  // because loadWorkspace expects its caller to hold the lock.
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return std::unexpected(ws.error());
  list.push_back(resource("tavrine://workspace/index", "Tavrine workspace index", "application/json"));
  // Covers the loaded files only; documents that ended up in leftOut are not offered, and reading
  // one by its URI reports that it does not exist.
  for (const auto& [path, text] : ws->files) list.push_back(resource(mcpWorkspaceURI(path), path, mcpWorkspaceMIME(path)));
  return list;
}

Result<Json> readResource(Server& server, std::string_view uri) {
  constexpr std::string_view kDocs = "tavrine://docs/", kStdlib = "tavrine://stdlib/",
                             kExamples = "tavrine://examples/", kWorkspace = "tavrine://workspace/";
  // Tested before the prefix branch, which would otherwise take "index" for the slug of a
  // document.
  if (uri == "tavrine://docs/index") {
    auto corpus = loadDocumentationCorpus();
    if (!corpus) return std::unexpected(corpus.error());
    auto text = docsIndex(**corpus);
    if (!text) return std::unexpected(text.error());
    return readResult(uri, "application/json", std::move(*text));
  }
  if (uri.starts_with(kDocs)) {
    auto slug = decodePercent(uri.substr(kDocs.size()));
    if (!slug) return fail("invalid documentation URI");
    auto corpus = loadDocumentationCorpus();
    if (!corpus) return std::unexpected(corpus.error());
    for (const auto& d : (*corpus)->Documents)
      if (d.Slug == *slug) return readResult(uri, mcpDocumentMIME(d), d.Content);
    return fail("documentation resource does not exist");
  }
  if (uri == "tavrine://stdlib/index" || uri == "tavrine://examples/index") {
    auto corpus = loadDocumentationCorpus();
    if (!corpus) return std::unexpected(corpus.error());
    // Just the two URIs tested above get here, so finding "examples" is enough to tell them apart.
    // The corpus is filtered by "standard-library", whereas the URI says "stdlib".
    auto text = kindIndex(**corpus, uri.find("examples") != std::string_view::npos ? "example" : "standard-library");
    if (!text) return std::unexpected(text.error());
    return readResult(uri, "application/json", std::move(*text));
  }
  // Compares whole URIs without decoding, unlike the slug look-up above, so a URI that escapes its
  // characters differently finds no document.
  if (uri.starts_with(kStdlib) || uri.starts_with(kExamples)) {
    auto corpus = loadDocumentationCorpus();
    if (!corpus) return std::unexpected(corpus.error());
    for (const auto& d : (*corpus)->Documents)
      if (mcpdocs::mcpKnowledgeURI(d) == uri) return readResult(uri, mcpDocumentMIME(d), d.Content);
    return fail("language resource does not exist");
  }
  if (uri == "tavrine://workspace/index") {
    // The same function answers the tavrine_project tool, so the index and the tool report the
    // project in one form.
    auto project = inspectProject(server);
    if (!project) return fail(project.error().message);
    auto text = encodeCompact(*project);
    if (!text) return std::unexpected(text.error());
    return readResult(uri, "application/json", std::move(*text));
  }
  if (uri.starts_with(kWorkspace)) {
    auto path = decodePercent(uri.substr(kWorkspace.size()));
    if (!path) return fail("invalid workspace URI");
    // One lock spans both the load and the path check, so that edits made under the exclusive lock
    // cannot fall between them.
    std::shared_lock lock(server.workspaceMu);
    auto ws = loadWorkspace(server.config);
    if (!ws) return std::unexpected(ws.error());
    // mustExist is false, so an absent file is left to the look-up below and gets the same answer
    // as a file of another type or one in an ignored directory. The text comes from the loaded
    // map; the file is not opened a second time.
    auto clean = cleanWorkspacePath(server.config, *path, false);
    if (!clean) return std::unexpected(clean.error());
    auto file = ws->files.find(*clean);
    if (file == ws->files.end()) return fail("workspace resource does not exist");
    return readResult(uri, mcpWorkspaceMIME(*clean), file->second);
  }
  return fail("unsupported resource URI");
}

}  // namespace tavrine::mcp
