// Read-only resources under "tavrine://": the corpus's documents, the
// standard library, the examples, four indexes and the project's files.
#pragma once

#include <vector>

#include "knowledge/records.h"
#include "support/error.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

// The corpus as loaded for this command's version; its load failure is
// returned unchanged (and to every later caller).
Result<const knowledge::Corpus*> loadDocumentationCorpus();

Result<std::vector<Json>> listResources(Server& server);
Result<Json> readResource(Server& server, std::string_view uri);

std::string mcpDocumentMIME(const knowledge::Document& document);
std::string mcpWorkspaceMIME(std::string_view path);

}  // namespace tavrine::mcp
