// Shared pieces of the expression lowering tests: skipping while the type
// services are placeholders, and running one snippet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lowering_harness.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler::testing {

// The type services are placeholders while a qualified name reads as it
// is written.
inline bool typeServicesBuilt() { return sourceTypeName("m.tvn::T") == "T"; }

#define SKIP_WITHOUT_TYPE_SERVICES()                        \
  do {                                                      \
    if (!::tavrine::compiler::testing::typeServicesBuilt()) \
      GTEST_SKIP() << "needs the type services";            \
  } while (0)

// One snippet: a body, its parameters, and the arguments it runs with.
struct snippetCase {
  std::string body;
  std::vector<std::string> parameters;
  std::vector<value::Value> arguments;
};

}  // namespace tavrine::compiler::testing
