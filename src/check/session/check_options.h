// What a check from source texts may share with its caller and with the
// checks before and after it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"
#include "support/sha256.h"

namespace tavrine::check {

using namespace tavrine::phase0;

class CheckMemory;  // check_memory.h
struct Session;     // session.h

// Reads a module's text, as `Parse` does (never null). The language service
// passes its own cache, so that the editor's features and the checking
// session share one parse of a text.
using ParseText = std::function<std::shared_ptr<const ParseResult>(std::string_view text)>;

// A text its caller has read already: its parse (never null) and its
// SHA-256 digest, as `sha256::digest` gives it.
struct ReadText {
  std::shared_ptr<const ParseResult> parse;
  sha256::Digest digest{};
};

// What a check may share with the checks before and after it.
struct CheckOptions {
  ParseText parse;                // empty: each text is read here
  CheckMemory* memory = nullptr;  // body outcomes to take over and to keep
  // By the keys of the source map checked: the caller's reading of those
  // very texts, taken instead of reading and digesting them again (a
  // language server has both of every file of the project at hand). A text
  // without an entry is read here.
  const std::map<std::string, ReadText>* read = nullptr;
  // Where a check that built a session leaves it instead of tearing it
  // down, whether or not it found something: freeing its thousands of
  // entries is a tenth of an editor's check of a large project, which a
  // server can do once it has answered.
  std::unique_ptr<Session>* finished = nullptr;
  // The evaluator walks a body on its plan (its locals in a flat frame)
  // where the plan takes it. Off, every body walks over environments: the
  // reading the plans must answer as, which the differential compares.
  bool walkPlans = true;
  // Raised by the caller when it no longer wants the verdict (an editor's
  // check of a text already edited again): the check then stops between
  // its steps and between function bodies, keeps nothing it found after
  // the raise, and returns no verdict the caller should read.
  const Cancellation* cancel = nullptr;
};

}  // namespace tavrine::check
