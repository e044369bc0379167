/*
 * Holds the rules for endpoint addresses and capability names that both importing and loading
 * apply.
 */
#include "pibridge/pibridge.h"
#include "support/unicode.h"
#include "support/url.h"

namespace tavrine::pibridge {

Result<std::string> validateEndpoint(std::string_view text) {
  const std::string_view trimmed = unicode::trimSpace(text);
  auto u = url::Parse(trimmed);
  if (!u || u->host.empty() || (u->scheme != "http" && u->scheme != "https"))
    return fail("endpoint must be an absolute HTTP or HTTPS URL");
  if (u->hasUser || !u->rawQuery.empty() || !u->fragment.empty())
    return fail("endpoint cannot contain credentials, a query, or a fragment");
  if (u->scheme == "http" && !url::IsLoopbackHost(url::Hostname(u->host)))
    return fail("plaintext endpoints must use a loopback host");
  // Trailing slashes go, so addresses that differ only in them are stored alike. Load compares a
  // stored endpoint with this result.
  std::string out(trimmed);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Letters are ASCII only and one must come first: fast_2 passes, while 2fast and the empty name do
// not.
bool validCapabilityName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  return true;
}

}  // namespace tavrine::pibridge
