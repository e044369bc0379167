// What a check from source texts may share with its caller and with the
// checks before and after it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

class CheckMemory;  // check_memory.h

// Reads a module's text, as `Parse` does (never null). The language service
// passes its own cache, so that the editor's features and the checking
// session share one parse of a text.
using ParseText = std::function<std::shared_ptr<const ParseResult>(std::string_view text)>;

// What a check may share with the checks before and after it.
struct CheckOptions {
  ParseText parse;                // empty: each text is read here
  CheckMemory* memory = nullptr;  // body outcomes to take over and to keep
};

}  // namespace tavrine::phase0
