// Shared pieces of the expression lowering tests: skipping while a routine
// of another family is still a placeholder, and running one snippet.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "../lowering_harness.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler::testing {

// The name of the missing routine when lowering stopped at a placeholder of
// another family ("compileBlock is not built yet"), else empty.
inline std::string missingRoutine(const loweredSnippet& s) {
  const std::string marker = " is not built yet";
  size_t at = s.error.find(marker);
  if (at == std::string::npos) return {};
  size_t start = s.error.rfind(' ', at == 0 ? 0 : at - 1);
  return s.error.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
}

// The type services are placeholders while a qualified name reads as it
// is written.
inline bool typeServicesBuilt() { return sourceTypeName("m.tvn::T") == "T"; }

#define SKIP_WITHOUT_TYPE_SERVICES()                        \
  do {                                                      \
    if (!::tavrine::compiler::testing::typeServicesBuilt()) \
      GTEST_SKIP() << "needs the type services";            \
  } while (0)

// True, noting it in the test's output, when the snippet needs a routine
// that is still a placeholder; the caller goes on with its next case.
inline bool needsPlaceholder(const loweredSnippet& s, std::string_view what) {
  std::string missing = missingRoutine(s);
  if (missing.empty()) return false;
  std::printf("skipped until %s lands: %.*s\n", missing.c_str(), static_cast<int>(what.size()), what.data());
  return true;
}

// One snippet: a body, its parameters, and the arguments it runs with.
struct snippetCase {
  std::string body;
  std::vector<std::string> parameters;
  std::vector<value::Value> arguments;
};

}  // namespace tavrine::compiler::testing
