/*
 * Both overloads load and check the program by building a session from its source texts, then
 * return that session's diagnostics; the one taking options can also hand the session itself to
 * the caller.
 */
#include "check/session/check_files.h"

#include "check/session/module_graph.h"

namespace tavrine::check {

using namespace tavrine::phase0;

std::vector<Diagnostic> CheckFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                   bool requireApp, const std::vector<std::string>& arguments) {
  return newSessionFilesWithArguments(entry, files, requireApp, arguments).diagnostics;
}

std::vector<Diagnostic> CheckFiles(std::string_view entry, const std::map<std::string, std::string>& files,
                                   bool requireApp, const std::vector<std::string>& arguments,
                                   const CheckOptions& options) {
  SessionResult result = newSessionFilesWithArguments(entry, files, requireApp, arguments, options);
  // When there is no session, `spent` is handed over in its place.
  if (options.finished) *options.finished = std::move(result.session ? result.session : result.spent);
  return std::move(result.diagnostics);
}

}  // namespace tavrine::check
