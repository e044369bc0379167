/*
 * Exercises the model helpers on values built by hand and on a running counter session: naming a
 * model's type, comparing two models, turning the session's model into a snapshot map and writing
 * that map as JSON. Very deep trees check that none of this depends on shallow nesting. The
 * session tests assign the model directly, so no update function has to run between snapshots.
 */
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "value/host_access.h"

namespace tavrine::appvm::testing {
namespace {

Value map(value::Map::Entries e) { return value::makeMap(std::move(e)); }

TEST(ApplicationModels, TypesAndEquality) {
  Value record = value::NewRecordValue("main::M", {{"a", Value::integer(1)}});
  Value sameRecord = value::NewRecordValue("main::M", {{"a", Value::integer(1)}});
  Value otherType = value::NewRecordValue("main::N", {{"a", Value::integer(1)}});
  Value hostMap = map({{"a", Value::integer(1)}});
  EXPECT_EQ(applicationModelType(record), "main::M");
  // A plain map counts as a model with an empty type name, while an integer or a list gives no
  // name at all.
  EXPECT_EQ(applicationModelType(hostMap), "");
  EXPECT_FALSE(applicationModelType(Value::integer(1)));
  EXPECT_FALSE(applicationModelType(value::makeList({})));

  EXPECT_TRUE(applicationModelsEqual(record, sameRecord));
  EXPECT_FALSE(applicationModelsEqual(record, otherType));
  EXPECT_TRUE(applicationModelsEqual(hostMap, map({{"a", Value::integer(1)}})));
  EXPECT_FALSE(applicationModelsEqual(hostMap, map({{"a", Value::integer(2)}})));
  // A record and a map of the same entries differ by the type name.
  EXPECT_FALSE(applicationModelsEqual(record, hostMap));
  EXPECT_TRUE(applicationModelsEqual(Value::integer(3), Value::integer(3)));
}

// {"next": {"next": ... {"leaf": 1}}}
Value deepMap(int depth, int leaf) {
  Value v = map({{"leaf", Value::integer(leaf)}});
  for (int i = 0; i < depth; ++i) v = map({{"next", v}});
  return v;
}

TEST(ApplicationModels, DeepModelsCompareConvertAndPrint) {
  // At 200,000 levels, a walk that used one call per level could exhaust the stack.
  constexpr int kDepth = 200'000;
  EXPECT_TRUE(applicationModelsEqual(deepMap(kDepth, 1), deepMap(kDepth, 1)));
  // The trees differ only in the innermost leaf, so the comparison has to reach the bottom to tell
  // them apart.
  EXPECT_FALSE(applicationModelsEqual(deepMap(kDepth, 1), deepMap(kDepth, 2)));
  Value deepRecord = value::NewRecordValue("main::M", {{"tree", deepMap(kDepth, 1)}});
  EXPECT_TRUE(applicationModelsEqual(deepRecord, value::NewRecordValue("main::M", {{"tree", deepMap(kDepth, 1)}})));

  RecordingHost host;
  Started s = startCounter({}, &host);
  s.session->model = deepRecord;
  Snapshot snap;
  snap.Model = s.session->snapshotModel(true);
  ASSERT_TRUE(snap.Model);
  // Indentation is off so that the leaf appears as one unbroken piece of text for the search
  // below.
  json::Writer w({false});
  writeSnapshotJson(w, snap);
  auto text = w.finish();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("{\"leaf\":1}"), std::string::npos);
}

TEST(ApplicationModels, SnapshotModelsWithTransientFrames) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  Session& session = *s.session;
  EXPECT_FALSE(session.snapshotModel(false));
  auto a = session.snapshotModel(true);
  auto b = session.snapshotModel(true);
  EXPECT_NE(a.get(), b.get());  // without transient frames every map is new
  session.EnableTransientViewFrames();
  auto c = session.snapshotModel(true);
  auto d = session.snapshotModel(true);
  EXPECT_EQ(c.get(), d.get());  // the same model value: the same map, not refilled
  EXPECT_EQ(value::Display(Value::object(c)), "{:count 0 :last \"\"}");
  // Since c and d still hold the earlier map, the new model needs a map of its own.
  session.model = value::NewRecordValue("main::Model", {{"count", Value::integer(9)}});
  auto e = session.snapshotModel(true);
  EXPECT_EQ(value::Display(Value::object(e)), "{:count 9}");
  EXPECT_EQ(value::Display(Value::object(c)), "{:count 0 :last \"\"}");  // still held: not overwritten
}

}  // namespace
}  // namespace tavrine::appvm::testing
