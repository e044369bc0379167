// The backtracking matcher of rule macros. Every (pattern, argument)
// position from which a list has failed is remembered and never retried,
// so repetitions stay polynomial in the number of arguments.
#pragma once

#include <string>
#include <vector>

#include "expander/macro_definition.h"
#include "expander/syntax_object.h"
#include "expander/transformer_session.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

class macroExpander;

struct matchContext {
  const macroExpander& expander;
  const std::string& definingModule;
  const std::string& invokingModule;
  const ScopeSet& argumentScopes;  // given to the sequences a repetition binds
  const Span& invocation;
};

// Whether `patterns` match all of `arguments`; on success `bindings` holds
// the successful bindings, otherwise it is unchanged.
bool matchMacroPatternList(const std::vector<macroPattern>& patterns, const SyntaxList& arguments,
                           const matchContext& context, SyntaxBindings& bindings);

}  // namespace tavrine::expander
