// The delimiter rule shared by property values, selectors and conditions.
#pragma once

#include <string_view>

namespace tavrine::viewstyle {

// True when `text` may not stand inside a rule: invalid UTF-8; NUL, ";",
// "{", "}", CR or LF (and "<" unless `angleAllowed`); or a piece that
// would reach past its own end once the text is placed among other rules:
// a comment delimiter, a string or url() left open, an escape with nothing
// to escape, or brackets that do not pair up.
bool forbiddenCSSDelimiter(std::string_view text, bool angleAllowed);

}  // namespace tavrine::viewstyle
