// Name qualification: every reference to a module-level name becomes the
// declaring module's path, "::" and the name, so that later stages compare
// plain strings. Rewrites in place; reports nothing (what it cannot
// resolve stays as written for later stages to report).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/modules/linked_unit.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

using localNames = std::unordered_set<std::string>;

void rewriteDeclaration(phase0::Form& declaration, const linkedUnit& unit, const unitTable& units);
// A function declaration in two steps, for one read later: its name, then
// the types it is written with and its body.
void rewriteDeclarationName(phase0::Form& declaration, const linkedUnit& unit);
void rewriteDeclarationRest(phase0::Form& declaration, const linkedUnit& unit, const unitTable& units);
// The rest in two steps, for a held definition (phase0::Form::hold), which
// shows its terms and its body apart and has each rewritten as it is shown
// (the pass then hides the rewritten copy again): its terms, then its body,
// which binds the names of the parameters among the terms.
void rewriteDefinitionTerms(phase0::Form& definition, const linkedUnit& unit, const unitTable& units);
void rewriteDefinitionBody(phase0::Form& definition, const linkedUnit& unit, const unitTable& units);
void rewriteImplementation(phase0::Form& implementation, const linkedUnit& unit, const unitTable& units);
void rewriteBlock(std::vector<phase0::Form*>& forms, const localNames& locals, const linkedUnit& unit,
                  const unitTable& units);
void rewriteBlock(phase0::CompactList<phase0::Form>& forms, const localNames& locals, const linkedUnit& unit,
                  const unitTable& units);
void rewriteForm(phase0::Form& form, const localNames& locals, const linkedUnit& unit, const unitTable& units);
void rewriteTerm(phase0::Term& term, const localNames& locals, const linkedUnit& unit, const unitTable& units);
void rewriteTypeTerm(phase0::Term& term, const linkedUnit& unit, const unitTable& units);

}  // namespace tavrine::compiler
