// Plain values built by hand, shaped like the self-hosted compiler's
// answers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "value/plain.h"
#include "value/value.h"

namespace tavrine::compiler::testing {

using value::Value;

inline Value I(int64_t n) { return Value::integer(n); }
inline Value F(double x) { return Value::floating(x); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value S(std::string text) { return value::makeString(std::move(text)); }
inline Value Nil() { return Value(); }
inline Value V(std::initializer_list<Value> items) { return value::makeList(std::vector<Value>(items)); }
inline Value V(std::vector<Value> items) { return value::makeList(std::move(items)); }

inline Value instruction(int64_t op, int64_t a, int64_t b, int64_t c, int64_t imm) {
  return V({I(op), I(a), I(b), I(c), I(imm)});
}

// LOAD_CONST r0, const[0]; RETURN r0.
inline Value returnFirstConstant() { return V({instruction(0, 0, 0, 0, 0), instruction(4, 0, 0, 0, 0)}); }

inline Value functionRecord(const std::string& name, int64_t parameters, Value code) {
  return V({S("function"), S(name), I(parameters), I(1), std::move(code)});
}

inline Value moduleRecord(Value constants, Value functions) {
  return V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), std::move(constants), std::move(functions)});
}

inline Value moduleRecord(Value constants, Value functions, Value application) {
  return V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), std::move(constants), std::move(functions),
            std::move(application)});
}

// One constant and an entry function that returns it.
inline Value moduleOf(Value constant) {
  return moduleRecord(V({std::move(constant)}), V({functionRecord("$entry", 0, returnFirstConstant())}));
}

inline Value span(int64_t startOffset, int64_t startLine, int64_t startColumn, int64_t endOffset, int64_t endLine,
                  int64_t endColumn) {
  return V({S("span"), I(startOffset), I(startLine), I(startColumn), I(endOffset), I(endLine), I(endColumn)});
}

inline Value diagnostic(const std::string& code, const std::string& path, const std::string& message, Value primary,
                        Value secondary = V({}), Value fixes = V({}), Value frames = V({})) {
  return V({S("diagnostic"), S(code), S(path), S(message), std::move(primary), std::move(secondary), std::move(fixes),
            std::move(frames)});
}

}  // namespace tavrine::compiler::testing
