// Module issues and import suggestions over a project whose file map holds
// every known module: the project's files, the standard modules they
// import, and every standard module of the table.
#pragma once

#include <string>
#include <vector>

#include "language/name_model.h"

namespace tavrine::language {

Files allLanguageModules(const Files& files);
// `callerFiles` resolve the file's own imports, as the caller gave them.
std::vector<ModuleIssue> moduleIssuesIn(Project& known, const Files& callerFiles, const std::string& file);
std::vector<ImportSuggestion> importSuggestionsIn(Project& known, const std::string& file);
std::vector<std::string> importCandidates(Project& known, const std::string& file, const Term& term);
bool compilerOwnedName(Project& known, const std::string& file, const std::string& name);
std::string importSpelling(const std::string& file, const std::string& module);
Span importInsertionSpan(std::string_view text, const Module* module);
std::string importInsertionText(std::string_view text, const Module* module, const std::string& spelling);

}  // namespace tavrine::language
