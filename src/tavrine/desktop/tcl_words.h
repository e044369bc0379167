// Texts as Tcl words. Every text a frame script carries (labels, values,
// colours, handler ids) goes through `tclWord`, so no program text can
// substitute a variable, run a command or end a command line.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavrine::desktop {

// One double-quoted word: backslash, double quote, "$", "[", "]", carriage
// return and line feed escaped; everything else, braces and tabs included,
// as it is.
std::string tclWord(std::string_view text);
void appendTclWord(std::string& out, std::string_view text);

// Each text as a word, joined by single blanks: Tcl reads it back as the
// list of the texts.
std::string tclList(std::span<const std::string> texts);

}  // namespace tavrine::desktop
