// Reading the diagnostic records of self-hosted answers.
#include <gtest/gtest.h>

#include "bootstrap_values.h"
#include "compiler/bootstrap_result.h"

namespace tavrine::compiler::testing {
namespace {

// Feeds hand-built records to the diagnostic and span readers and compares the outcome with an
// exact error text or with the decoded fields. The local builders wrap nested records in tagged
// vectors and combine with span and diagnostic from bootstrap_values.h. One table covers accepted
// and refused records, including which check wins when several parts are wrong. The remaining
// tests decode a full record to catch swapped fields and read a span whose offsets do not fit the
// position type.
struct diagnosticCase {
  const char* what;
  Value record;
  std::string expected;  // "ok" or the error text
};

// Position and text stay plain Values so that a case can put an integer where a span or a String
// belongs. The title must not be empty, while an empty text is accepted and stands for a removal.
Value fix(const std::string& title, Value at, Value text) { return V({S("fix"), S(title), std::move(at), std::move(text)}); }
Value source(Value module, Value at) { return V({S("source"), std::move(module), std::move(at)}); }
// Definition comes before invocation, and the reader names them in that order in its errors. Both
// are normally built with source, but a case may pass a vector of another shape.
Value frame(Value name, Value definition, Value invocation) {
  return V({S("macro"), std::move(name), std::move(definition), std::move(invocation)});
}

// Apart from the cases that probe the order of checks, a refused record has one wrong part and is
// otherwise valid, so the expected text shows exactly which check refused it.
TEST(BootstrapDiagnostic, Records) {
  Value ok = span(0, 1, 1, 2, 1, 3);
  // Positions in the error texts count from 0 and leave out the tag. In span(0, 1, 1, -2, 1, 3)
  // the -2 is coordinate 3, and the second secondary span is "span 1". Field counts do include the
  // tag, so a full diagnostic has eight. In the case with a bad secondary span and a String as
  // macro stack, the macro stack is reported, because the types of all three lists are checked
  // before any element is read.
  const diagnosticCase cases[] = {
      {"a bare diagnostic", diagnostic("P0001", "", "unexpected token", ok), "ok"},
      {"no Vector", S("x"),
       "bootstrap compiler returned an invalid diagnostic payload: compiler diagnostic has type String, want Vector"},
      {"seven fields", V({S("diagnostic"), S("P0001"), S(""), S("m"), ok, V({}), V({})}),
       "bootstrap compiler returned an invalid diagnostic payload tag or field count (7 fields)"},
      {"a wrong tag", V({S("diag"), S("P0001"), S(""), S("m"), ok, V({}), V({}), V({})}),
       "bootstrap compiler returned an invalid diagnostic payload tag or field count (8 fields)"},
      {"an empty code", diagnostic("", "", "m", ok), "bootstrap compiler returned invalid diagnostic identity fields"},
      {"an empty message", diagnostic("P0001", "", "", ok),
       "bootstrap compiler returned invalid diagnostic identity fields"},
      {"a path that is no String", V({S("diagnostic"), S("P0001"), I(1), S("m"), ok, V({}), V({}), V({})}),
       "bootstrap compiler returned invalid diagnostic identity fields"},
      {"a span of six fields", diagnostic("P0001", "", "m", V({S("span"), I(0), I(1), I(1), I(0), I(1)})),
       "diagnostic primary span has an invalid tag or field count"},
      {"a span that is no Vector", diagnostic("P0001", "", "m", I(1)),
       "diagnostic primary span has an invalid tag or field count"},
      {"a negative coordinate", diagnostic("P0001", "", "m", span(0, 1, 1, -2, 1, 3)),
       "diagnostic primary span coordinate 3 is not an unsigned 63-bit integer"},
      {"a span on line 0", diagnostic("P0001", "", "m", span(0, 0, 1, 2, 1, 3)),
       "diagnostic primary span has invalid coordinates"},
      {"a span at column 0", diagnostic("P0001", "", "m", span(0, 1, 1, 2, 1, 0)),
       "diagnostic primary span has invalid coordinates"},
      {"an end offset below the start", diagnostic("P0001", "", "m", span(5, 1, 1, 2, 1, 3)),
       "diagnostic primary span has invalid coordinates"},
      {"secondary spans that are no Vector", diagnostic("P0001", "", "m", ok, S("x")),
       "diagnostic secondary spans has type String, want Vector"},
      {"a bad secondary span", diagnostic("P0001", "", "m", ok, V({ok, span(0, 0, 1, 0, 1, 1)})),
       "diagnostic secondary span 1 has invalid coordinates"},
      {"all three lists are read before their elements",
       diagnostic("P0001", "", "m", ok, V({span(0, 0, 1, 0, 1, 1)}), V({}), S("x")),
       "diagnostic macro stack has type String, want Vector"},
      {"a fix", diagnostic("P0004", "", "m", ok, V({}), V({fix("Insert closing quote", ok, S("\""))})), "ok"},
      {"a fix removing text", diagnostic("P0001", "", "m", ok, V({}), V({fix("Remove", ok, S(""))})), "ok"},
      {"a fix of three fields", diagnostic("P0001", "", "m", ok, V({}), V({V({S("fix"), S("t"), ok})})),
       "diagnostic fix 0 has an invalid tag or field count"},
      {"a fix with an empty title", diagnostic("P0001", "", "m", ok, V({}), V({fix("", ok, S("x"))})),
       "diagnostic fix 0 has invalid text fields"},
      {"a fix whose texts are checked before its span", diagnostic("P0001", "", "m", ok, V({}), V({fix("t", I(1), I(2))})),
       "diagnostic fix 0 has invalid text fields"},
      {"a fix with a bad span", diagnostic("P0001", "", "m", ok, V({}), V({fix("t", ok, S("")), fix("t", I(1), S(""))})),
       "diagnostic fix 1 span has an invalid tag or field count"},
      {"a macro frame", diagnostic("E0001", "", "m", ok, V({}), V({}), V({frame(S("m"), source(S("a.tvn"), ok), source(S("b.tvn"), ok))})),
       "ok"},
      {"a macro frame with an empty name",
       diagnostic("E0001", "", "m", ok, V({}), V({}), V({frame(S(""), source(S("a.tvn"), ok), source(S("b.tvn"), ok))})),
       "diagnostic macro frame 0 has an invalid name"},
      {"a macro frame of three fields", diagnostic("E0001", "", "m", ok, V({}), V({}), V({V({S("macro"), S("m"), ok})})),
       "diagnostic macro frame 0 has an invalid tag or field count"},
      {"a definition without a module",
       diagnostic("E0001", "", "m", ok, V({}), V({}), V({frame(S("m"), source(S(""), ok), source(S("b.tvn"), ok))})),
       "diagnostic macro frame 0 definition has an invalid module"},
      {"a definition of the wrong shape",
       diagnostic("E0001", "", "m", ok, V({}), V({}), V({frame(S("m"), V({S("src"), S("a"), ok}), source(S("b.tvn"), ok))})),
       "diagnostic macro frame 0 definition has an invalid tag or field count"},
      {"an invocation with a bad span",
       diagnostic("E0001", "", "m", ok, V({}), V({}),
                  V({frame(S("m"), source(S("a.tvn"), ok), source(S("b.tvn"), span(3, 1, 1, 2, 1, 1)))})),
       "diagnostic macro frame 0 invocation span has invalid coordinates"},
  };
  for (const auto& c : cases) {
    auto d = materializeBootstrapDiagnostic(c.record);
    // Success is folded into the text "ok", so one comparison serves both outcomes and error() is
    // read only on failure. EXPECT lets the remaining cases run after a mismatch, and the case
    // name tells them apart.
    EXPECT_EQ(d ? std::string("ok") : d.error().message, c.expected) << c.what;
  }
}

// Neighbouring fields hold different values, so a reader that swaps start with end, or definition
// with invocation, fails here even though the record would still be accepted.
TEST(BootstrapDiagnostic, FieldsKeepTheirOrder) {
  Value record = diagnostic(
      "P0004", "main.tvn", "unclosed string", span(4, 2, 3, 9, 2, 8), V({span(0, 1, 1, 1, 1, 2), span(1, 1, 2, 2, 1, 3)}),
      V({fix("Insert closing quote", span(9, 2, 8, 9, 2, 8), S("\""))}),
      V({frame(S("inner"), source(S("m.tvn"), span(0, 1, 1, 3, 1, 4)), source(S("main.tvn"), span(4, 2, 3, 9, 2, 8))),
         frame(S("outer"), source(S("n.tvn"), span(0, 5, 1, 3, 5, 4)), source(S("main.tvn"), span(0, 1, 1, 1, 1, 2)))}));
  auto d = materializeBootstrapDiagnostic(record);
  // The lines below dereference the result, so a refusal has to end the test here.
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->code, "P0004");
  EXPECT_EQ(d->path, "main.tvn");
  EXPECT_EQ(d->message, "unclosed string");
  // The first three span numbers become offset, line and column of the start, and the last three
  // those of the end: 4, 2, 3 and 9, 2, 8.
  EXPECT_EQ(d->primary.start, (phase0::Position{4, 2, 3}));
  EXPECT_EQ(d->primary.end, (phase0::Position{9, 2, 8}));
  // List sizes are asserted rather than expected because the following lines index into the lists.
  ASSERT_EQ(d->secondary.size(), 2u);
  EXPECT_EQ(d->secondary[1].start.column, 2);
  ASSERT_EQ(d->fixes.size(), 1u);
  EXPECT_EQ(d->fixes[0].title, "Insert closing quote");
  EXPECT_EQ(d->fixes[0].newText, "\"");
  ASSERT_EQ(d->macroStack.size(), 2u);
  EXPECT_EQ(d->macroStack[0].macro, "inner");
  EXPECT_EQ(d->macroStack[1].definition.module, "n.tvn");
  EXPECT_EQ(d->macroStack[1].definition.span.start.line, 5);
  // The text takes line and column from the start of the primary span, here 2:3, and leaves out
  // the path although the record has one.
  EXPECT_EQ(d->Error(), "P0004 at 2:3: unclosed string");
}

// An offset of 2^40 is a valid unsigned 63-bit integer, so the span is accepted, but it exceeds
// INT32_MAX and is clamped instead of wrapping. The end offset is 2^41, so the rule that the end
// may not lie below the start still holds.
TEST(BootstrapDiagnostic, SpanCoordinatesBeyondPositionsSaturate) {
  auto s = materializeBootstrapSpan(span(int64_t{1} << 40, 1, 1, int64_t{1} << 41, 3, 4), "span");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start.offset, INT32_MAX);
  // Coordinates that fit are left as they are, even when the offset beside them was clamped.
  EXPECT_EQ(s->end.line, 3);
}

}  // namespace
}  // namespace tavrine::compiler::testing
