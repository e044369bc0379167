// Until the PostgreSQL host is built every database task fails plainly.
#include "tavrine/database/native_database.h"

namespace tavrine::database {

// Must be complete before the constructor and destructor below, which create and delete it through
// the unique_ptr. native_database.cpp defines the same members, so a program can link only one of
// the two.
struct NativeDatabase::State {
  std::string url;
};

NativeDatabase::NativeDatabase(std::string url) : state_(std::make_unique<State>(State{std::move(url)})) {}
NativeDatabase::~NativeDatabase() = default;

namespace {
// Gives the tasks below one common error, whatever their arguments; none of them looks at its
// request.
Result<value::Value> unavailable() { return fail("database is unavailable"); }
}  // namespace

Result<value::Value> NativeDatabase::Query(std::string_view, const value::Value&) { return unavailable(); }
Result<value::Value> NativeDatabase::Execute(std::string_view, const value::Value&) { return unavailable(); }
Result<value::Value> NativeDatabase::PreparedQuery(std::string_view, const value::Value&) { return unavailable(); }
Result<value::Value> NativeDatabase::PreparedExecute(std::string_view, const value::Value&) { return unavailable(); }
Result<value::Value> NativeDatabase::Transaction(const value::Value&) { return unavailable(); }
Result<value::Value> NativeDatabase::Migrate(const value::Value&) { return unavailable(); }
// Succeeds because nothing was ever opened.
Result<void> NativeDatabase::Close() { return {}; }

}  // namespace tavrine::database
