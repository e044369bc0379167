/*
 * Binds libpq's functions at run time and keeps the outcome, a failure included, so later calls
 * see the same table or the same error.
 */
#include "tavrine/database/pq_api.h"

#include "support/shared_library.h"

namespace tavrine::database {

Result<PqApi> loadPq(const char* soname) {
  const auto& lib = support::SharedLibrary::get(soname);
  PqApi api;
  std::string error;
  bool ok = true;
// The && skips the binds after a failure, so they cannot overwrite its error.
#define TAVRINE_PQ_BIND(name) ok = ok && support::bindSymbol(lib, api.name, #name, error);
  TAVRINE_PQ_FUNCTIONS(TAVRINE_PQ_BIND)
#undef TAVRINE_PQ_BIND
  if (!ok) return fail(std::move(error));
  return api;
}

namespace {

const Result<PqApi>& loaded() {
  static const auto* api = new Result<PqApi>(loadPq("libpq.so.5"));  // never destroyed
  return *api;
}

}  // namespace

Result<void> pqReady() {
  if (const auto& api = loaded(); !api) return std::unexpected(api.error());
  return {};
}

const PqApi& pq() { return *loaded(); }

}  // namespace tavrine::database
