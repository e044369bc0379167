// Plain values built by hand, shaped like the self-hosted compiler's
// answers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "value/helpers.h"
#include "value/plain.h"
#include "value/value.h"

namespace tavrine::compiler::testing {

using value::Value;

using value::testing::B;
using value::testing::F;
using value::testing::I;
using value::testing::Nil;
using value::testing::S;
using value::testing::V;

// Assembles the nested vectors that the bootstrap tests hand to the readers. Records begin with a
// String tag, while an instruction is a bare vector of five integers. The builders check nothing,
// so a test can also produce malformed records. moduleOf joins the smaller ones into a complete
// module.
inline Value instruction(int64_t op, int64_t a, int64_t b, int64_t c, int64_t imm) {
  return V({I(op), I(a), I(b), I(c), I(imm)});
}

// LOAD_CONST r0, const[0]; RETURN r0.
inline Value returnFirstConstant() { return V({instruction(0, 0, 0, 0, 0), instruction(4, 0, 0, 0, 0)}); }

// The parameter count is followed by a fixed 1, and the instruction vector comes last.
inline Value functionRecord(const std::string& name, int64_t parameters, Value code) {
  return V({S("function"), S(name), I(parameters), I(1), std::move(code)});
}

inline Value moduleRecord(Value constants, Value functions) {
  return V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), std::move(constants), std::move(functions)});
}

// The application is appended as a seventh field; the overload above leaves it out and yields six.
inline Value moduleRecord(Value constants, Value functions, Value application) {
  return V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), std::move(constants), std::move(functions),
            std::move(application)});
}

// One constant and an entry function that returns it.
inline Value moduleOf(Value constant) {
  // The constant lands at index 0, the one that returnFirstConstant loads.
  return moduleRecord(V({std::move(constant)}), V({functionRecord("$entry", 0, returnFirstConstant())}));
}

// The start triple comes before the end triple, each as offset, line, column.
inline Value span(int64_t startOffset, int64_t startLine, int64_t startColumn, int64_t endOffset, int64_t endLine,
                  int64_t endColumn) {
  return V({S("span"), I(startOffset), I(startLine), I(startColumn), I(endOffset), I(endLine), I(endColumn)});
}

// Left-out lists become empty vectors, so the record has eight fields either way.
inline Value diagnostic(const std::string& code, const std::string& path, const std::string& message, Value primary,
                        Value secondary = V({}), Value fixes = V({}), Value frames = V({})) {
  return V({S("diagnostic"), S(code), S(path), S(message), std::move(primary), std::move(secondary), std::move(fixes),
            std::move(frames)});
}

}  // namespace tavrine::compiler::testing
