// Names in function bodies: declared functions as values, and the
// did-you-mean suggestion for a misspelt name or member.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/checker/static_value.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A declared function used as a value.
staticValue functionValue(const Session& session, const function& fn);

// The unique closest candidate within the distance limit of the longer of
// the two names, or empty (also on a tie).
std::string spellingSuggestion(std::string_view name, std::span<const std::string> candidates);
// The optimal string alignment distance over code points.
size_t spellingDistance(std::string_view a, std::string_view b);
// The distance when it is at most `limit`, else limit + 1; the work is
// bounded by the length times the limit.
size_t spellingDistanceWithin(std::string_view a, std::string_view b, size_t limit);
// The largest distance a suggestion may have for names of this many code
// points.
size_t spellingDistanceLimit(size_t longerLength);
// A diagnostic with "; did you mean X?" and a "Replace with X" fix at
// `fixSpan` when a suggestion exists.
Diagnostic spellingDiagnostic(std::string_view code, std::string message, std::string_view name,
                              std::span<const std::string> candidates, const Span& primary, const Span& fixSpan);
// The span of the member at `index` among a path's written parts.
Span pathMemberSpan(const Span& pathSpan, PathParts parts, size_t index);

}  // namespace tavrine::check
