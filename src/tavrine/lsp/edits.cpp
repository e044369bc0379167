// The requests that propose changes: code actions (the diagnostics'
// fixes, surplus arguments, missing imports) and rename.
#include <map>

#include "support/diagnostic_codes.h"
#include "tavrine/lsp/adapters.h"

namespace tavrine::lsp {

namespace {

Json textEdit(const lspRange& range, std::string newText) {
  return Json::object({{"range", rangeJson(range)}, {"newText", Json::string(std::move(newText))}});
}

// {"changes": {URI: [edits]}} from edits already grouped by URI.
Json workspaceEdit(std::map<std::string, Json> byURI) {
  Json changes = Json::object();
  for (auto& [uri, edits] : byURI) changes.set(uri, std::move(edits));
  return Json::object({{"changes", std::move(changes)}});
}

Json quickFix(std::string title, Json edit) {
  return Json::object(
      {{"title", Json::string(std::move(title))}, {"kind", Json::string("quickfix")}, {"edit", std::move(edit)}});
}

// The checker's own report of this call's argument count: the same call
// (by where it starts) with the same numbers.
bool reportedArity(const std::vector<phase0::Diagnostic>& diagnostics, const Document& doc,
                   const language::CallIssue& issue) {
  const std::string& text = *doc.text;
  const LineIndex& lines = doc.lines();
  const size_t at = issue.message.find(" expects ");
  if (at == std::string::npos) return false;
  const std::string_view counts = std::string_view(issue.message).substr(at);
  const auto start = lines.sourceOffset(text, issue.span.start);
  for (const phase0::Diagnostic& d : diagnostics) {
    if (d.code != diag::kArity || !(d.path.empty() || d.path == doc.module)) continue;
    if (!d.message.ends_with(counts) || lines.sourceOffset(text, d.primary.start) != start) continue;
    return true;
  }
  return false;
}

// Some diagnostic of this document on the span: what an import fixes.
bool reportedAt(const std::vector<phase0::Diagnostic>& diagnostics, const Document& doc, const phase0::Span& span) {
  const std::string& text = *doc.text;
  const LineIndex& lines = doc.lines();
  const int64_t start = lines.sourceOffset(text, span.start), end = lines.sourceOffset(text, span.end);
  for (const phase0::Diagnostic& d : diagnostics) {
    if (!(d.path.empty() || d.path == doc.module)) continue;
    if (lines.sourceOffset(text, d.primary.start) <= end && lines.sourceOffset(text, d.primary.end) >= start)
      return true;
  }
  return false;
}

}  // namespace

Json lspServer::codeActions(const RangeParams& params) const {
  Json out = Json::array();
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return out;
  const auto first = offsetAt(*doc, params.range.start);
  const auto last = offsetAt(*doc, params.range.end);
  if (!first || !last) return out;
  const std::string& uri = params.textDocument.uri;
  const std::string& text = *doc->text;
  const language::Files& files = doc->project.files;
  // Touching counts as overlapping.
  auto overlaps = [&](const phase0::Span& span) {
    const LineIndex& lines = doc->lines();
    return lines.sourceOffset(text, span.end) >= *first && lines.sourceOffset(text, span.start) <= *last;
  };

  const std::vector<phase0::Diagnostic> diagnostics = language::ProjectDiagnostics(files, doc->module, false, {});
  for (const phase0::Diagnostic& d : diagnostics) {
    if (!(d.path.empty() || d.path == doc->module) || !overlaps(d.primary)) continue;
    for (const phase0::DiagnosticFix& fix : d.fixes) {
      std::map<std::string, Json> changes;
      changes[uri] = Json::array({textEdit(doc->range(fix.span), fix.newText)});
      out.push(quickFix(fix.title, workspaceEdit(std::move(changes))));
    }
  }

  for (const language::CallIssue& issue : language::CallIssues(files, doc->module)) {
    if (issue.extra.empty() || !overlaps(issue.span)) continue;
    // Removing arguments is a fix only for a call the checker itself found
    // with too many: a line that merely looks like a call is left alone.
    if (!reportedArity(diagnostics, *doc, issue)) continue;
    Json edits = Json::array();
    for (const phase0::Span& extra : issue.extra) edits.push(textEdit(doc->range(extra), ""));
    std::map<std::string, Json> changes;
    changes[uri] = std::move(edits);
    out.push(quickFix(issue.extra.size() == 1 ? "Remove extra argument" : "Remove extra arguments",
                      workspaceEdit(std::move(changes))));
  }

  for (const language::ImportSuggestion& suggestion : language::ImportSuggestions(files, doc->module)) {
    // A name the checker accepts needs no import, whatever it looks like.
    if (!overlaps(suggestion.span) || !reportedAt(diagnostics, *doc, suggestion.span)) continue;
    std::map<std::string, Json> changes;
    bool showable = true;
    for (const language::Edit& edit : suggestion.edits) {
      std::optional<std::string> target = moduleURI(doc->project, edit.path);
      if (!target && edit.path == doc->module) target = uri;
      if (!target || !files.contains(edit.path)) {
        showable = false;  // an edit the client could not be shown
        break;
      }
      auto [group, added] = changes.try_emplace(*target, Json::array());
      group->second.push(textEdit(moduleRange(doc->project, edit.path, edit.span), edit.newText));
    }
    if (showable) out.push(quickFix(suggestion.title, workspaceEdit(std::move(changes))));
  }
  return out;
}

Json lspServer::prepareRename(const PositionParams& params) const {
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return Json();
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return Json();
  auto target = language::RenameTarget(doc->project.files, doc->module, *offset);
  if (!target) return Json();
  return Json::object({{"range", rangeJson(doc->range(target->location.span))},
                       {"placeholder", Json::string(target->placeholder)}});
}

Result<Json> lspServer::rename(const RenameParams& params) const {
  auto doc = openDocument(*this, params.textDocument.uri);
  if (!doc) return fail("symbol cannot be renamed");
  auto offset = offsetAt(*doc, params.position);
  if (!offset) return fail("symbol cannot be renamed");
  auto edits = language::Rename(doc->project.files, doc->module, *offset, params.newName);
  if (!edits) return std::unexpected(std::move(edits.error()));
  // "pkg/" names a dependency's sources (a project's own files may not use
  // it): a locked dependency's files are a digest-checked snapshot, and
  // rewriting them would break the project's lock.
  for (const language::Edit& edit : *edits) {
    if (edit.path.starts_with("pkg/")) return fail("rename crosses into read-only package source " + edit.path);
  }
  std::map<std::string, Json> changes;
  for (const language::Edit& edit : *edits) {
    auto uri = moduleURI(doc->project, edit.path);
    if (!uri) continue;
    auto [group, added] = changes.try_emplace(*uri, Json::array());
    group->second.push(textEdit(moduleRange(doc->project, edit.path, edit.span), edit.newText));
  }
  return workspaceEdit(std::move(changes));
}

}  // namespace tavrine::lsp
