#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "value/display.h"
#include "value/records.h"

namespace tavrine::value {
namespace {

// Past the budget of interned cases a variant keeps its own names, and its
// tag String is handed out by every VARIANT_TAG of that value, on whichever
// thread holds it once it is shared. Sharing the variant must therefore
// leave no locally counted String behind. Run in a child process: the case
// table is process-wide and this fills it.
TEST(VariantCases, OwnedTagOfASharedVariantIsCountedAtomically) {
  EXPECT_EXIT(
      {
        const std::string padding(4096, 'p');
        int filled = 0;
        while (internVariantCase(padding + std::to_string(filled), "C") && filled < 100000) ++filled;
        // Then short names, until even they no longer fit.
        for (int small = 0; internVariantCase("f", std::to_string(small)) && small < 100000;) ++small;
        bool ok = filled < 100000;                                // the budget ran out
        Variant late("past.budget::T", "Late");
        ok = ok && !internVariantCase("past.budget::T", "Late");  // so it owns its names
        ok = ok && late.caseName == "Late" && late.variantCase->caseString.isObject();
        late.makeShared();
        // A Local count of 1 would let a holder change it in place or race
        // on its count from two threads.
        ok = ok && !late.variantCase->caseString.object()->uniquelyOwned();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every value of a case without a payload is the case's one object, which
// nothing counts or frees: holders on several threads at once copy and drop
// it freely, and it still reads as its case after they are done.
TEST(VariantCases, BareCaseIsOneValueThatThreadsShareUncounted) {
  const VariantCase* c = internVariantCase("bare.cases::Shape", "Dot");
  ASSERT_NE(c, nullptr);
  const Value first = bareVariant(*c);
  ASSERT_TRUE(first.is(ObjectKind::Variant));
  EXPECT_EQ(first.object()->counting(), Object::Counting::Immortal);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([c] {
      std::vector<Value> held;
      for (int i = 0; i < 20000; ++i) {
        held.push_back(bareVariant(*c));
        if (i % 3 == 0) held.pop_back();
      }
    });
  for (std::thread& t : threads) t.join();
  const Value again = bareVariant(*c);
  EXPECT_TRUE(again.identical(first));
  const Variant* v = asVariant(again);
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->hasPayload);
  EXPECT_EQ(v->caseName, "Dot");
  EXPECT_EQ(Display(again), Display(Value::object(make<Variant>("bare.cases::Shape", "Dot"))));
}

}  // namespace
}  // namespace tavrine::value
