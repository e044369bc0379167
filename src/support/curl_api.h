// libcurl's functions, loaded on first use (see shared_library.h). The
// header gives only the types; nothing links against libcurl.
#pragma once

#include <curl/curl.h>

#include <string>

#include "support/error.h"

namespace tavrine::curlapi {

struct Api {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*free)(void*);
};

// The functions, with curl_global_init done once; nullptr when libcurl
// cannot be loaded, with the reason ("load libcurl: …") in loadError().
const Api* api();
const std::string& loadError();

// Binds the table from `soname` (no global init): the error names the
// library and what is missing.
Result<Api> load(const char* soname);

}  // namespace tavrine::curlapi
