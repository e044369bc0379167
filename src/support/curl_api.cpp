/*
 * Binds libcurl at run time into a table of function pointers. The first call to api or loadError
 * loads the library and runs curl's global initialisation, and later calls share that one outcome,
 * so a failure is not retried.
 */
#include "support/curl_api.h"

#include "support/shared_library.h"

namespace tavrine::curlapi {

Result<Api> load(const char* soname) {
  const auto& lib = support::SharedLibrary::get(soname);
  Api api{};
  std::string error;
  using support::bindSymbol;
  // The chain stops at the first symbol that fails to bind, so no later bind touches its error.
  const bool ok = bindSymbol(lib, api.global_init, "curl_global_init", error) &&
                  bindSymbol(lib, api.easy_init, "curl_easy_init", error) &&
                  bindSymbol(lib, api.easy_cleanup, "curl_easy_cleanup", error) &&
                  bindSymbol(lib, api.easy_setopt, "curl_easy_setopt", error) &&
                  bindSymbol(lib, api.easy_getinfo, "curl_easy_getinfo", error) &&
                  bindSymbol(lib, api.easy_perform, "curl_easy_perform", error) &&
                  bindSymbol(lib, api.easy_strerror, "curl_easy_strerror", error) &&
                  bindSymbol(lib, api.slist_append, "curl_slist_append", error) &&
                  bindSymbol(lib, api.slist_free_all, "curl_slist_free_all", error) &&
                  bindSymbol(lib, api.url, "curl_url", error) &&
                  bindSymbol(lib, api.url_cleanup, "curl_url_cleanup", error) &&
                  bindSymbol(lib, api.url_set, "curl_url_set", error) &&
                  bindSymbol(lib, api.url_get, "curl_url_get", error) && bindSymbol(lib, api.free, "curl_free", error);
  if (!ok) return fail(std::move(error));
  return api;
}

namespace {

struct Loaded {
  Result<Api> api = load("libcurl.so.4");
  // Must stay declared after `api`: members are initialised in declaration order, and this one
  // reads it.
  std::string error = api ? std::string() : api.error().message;

  Loaded() {
    if (api && api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      error = "load libcurl: global initialisation failed";
      // Replaces the bound table as well, so that api() gives null whenever loadError() has this
      // text.
      api = fail(error);
    }
  }
};

const Loaded& loaded() {
  static const Loaded* l = new Loaded();  // thread-safe once; never destroyed
  return *l;
}

}  // namespace

const Api* api() { return loaded().api ? &*loaded().api : nullptr; }
const std::string& loadError() { return loaded().error; }

}  // namespace tavrine::curlapi
