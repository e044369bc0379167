// Forms, terms and string texts printed back in source notation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

std::string renderTermMode(const Term& term);
std::string renderStringMode(const Term& term);
// The form's terms, joined by single blanks.
std::string renderFormTermsMode(const Form& form);
// The same with the first term replaced by `head` (the form has a first term).
std::string renderFormTermsWithHead(const Form& form, std::string_view head);
// One form and its children as a block, lines joined by line feeds (no
// final one); children two blanks deeper.
std::string renderGeneratedForm(const Form& form, int indent);
// Top-level blocks separated by a blank line, with a final line feed; the
// empty text for no forms.
std::string renderForms(const std::vector<Form>& forms);
// Tab, line feed, carriage return, quote, backslash and braces escaped;
// each invalid byte as U+FFFD.
std::string escapeStringText(std::string_view text);

// True for a form made of one triple-quote string term.
bool isMultilineStringForm(const Form& form);

}  // namespace tavrine::phase0
