// A parsed module as a compact byte image, and back. The build writes one
// for each standard module, so that a compilation loads those trees instead
// of parsing their texts again in every process; a tree read from its image
// is the parse of its text in every field (spans, flags, details and all).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// The image of a module parsed from a source of `sourceBytes` bytes; empty
// when the tree nests deeper than an image holds.
std::string WriteSyntaxImage(const Module& module, size_t sourceBytes);

// The module an image holds, when it was written from a source of
// `sourceBytes` bytes; nothing when it was not, or the image is cut short,
// malformed or nests deeper than an image holds.
std::optional<Module> ReadSyntaxImage(std::string_view image, size_t sourceBytes);

// The parts of the image a held form keeps its terms and its children in
// (Form::hold), each appended to `image`: spans are written as small steps
// from the span before, a few bytes a term, as the image is read back only
// by this process. False when they nest deeper than an image holds.
bool WriteHeldTerms(std::span<const Term> terms, std::string& image);
bool WriteHeldForms(const CompactList<Form>& forms, std::string& image);
// What such a part holds, appended to the list; false when it is not one.
bool ReadHeldTerms(std::string_view image, CompactList<Term>& terms);
bool ReadHeldForms(std::string_view image, CompactList<Form>& forms);

}  // namespace tavrine::phase0
