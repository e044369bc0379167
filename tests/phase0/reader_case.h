// One row of the reader's table tests: a source text, the forms it reads to
// (in the dump notation of syntax_dump.h) and its diagnostics.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "phase0/syntax/reader.h"
#include "syntax_dump.h"

namespace tavrine::phase0::testing {

struct ReaderCase {
  const char* name;
  std::string source;
  std::string forms;
  std::vector<std::string> diagnostics;
};

inline void expectReads(const ReaderCase& c) {
  ParseResult r = Parse(c.source);
  ASSERT_TRUE(r.module);
  EXPECT_EQ(dumpForms(r.module->forms), c.forms);
  EXPECT_EQ(dumpDiagnostics(r.diagnostics), c.diagnostics);
}

}  // namespace tavrine::phase0::testing
