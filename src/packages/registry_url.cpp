/*
 * Brings registry addresses into one normal form and builds archive addresses from them. The
 * normal form matters beyond tidiness: the resolver compares registry strings to decide whether
 * two dependencies on a package share a source.
 */
#include "packages/registry_url.h"

#include <algorithm>

#include "support/files.h"
#include "support/url.h"

namespace tavrine::packages {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return s;
}

}  // namespace

Result<std::string> normalizeRegistryURL(std::string_view address) {
  auto parsed = url::Parse(address);
  if (!parsed || parsed->host.empty() || parsed->hasUser || !parsed->rawQuery.empty() ||
      !parsed->fragment.empty())
    return fail("registry must be an absolute URL without credentials, query, or fragment");
  const bool loopback = url::IsLoopbackHost(url::Hostname(parsed->host));
  if (parsed->scheme != "https" && !(parsed->scheme == "http" && loopback))
    return fail("registry must use HTTPS (HTTP is allowed only for loopback development)");
  std::string path = files::cleanPath("/" + parsed->path);
  // Makes an address with a bare trailing slash equal to the same address without it.
  if (path == "/") path.clear();
  return parsed->scheme + "://" + lower(parsed->host) + url::EscapePath(path);
}

Result<std::string> registryArchiveURL(std::string_view registry, std::string_view name,
                                       std::string_view version) {
  auto parsed = url::Parse(registry);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::string path = parsed->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  path += "/v1/packages";
  std::string escaped = url::EscapePath(path);
  size_t start = 0;
  // Segments are escaped one by one so that the slashes between them stay separators: "acme/json"
  // adds "/acme", then "/json". With version 1.2.3 the address ends in
  // "/v1/packages/acme/json/1.2.3.tvnp". The "<=" gives an empty name one empty segment.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    escaped += '/';
    escaped += url::EscapeSegment(name.substr(start, slash - start));
    start = slash + 1;
  }
  escaped += '/';
  escaped += url::EscapeSegment(std::string(version) + ".tvnp");
  return parsed->scheme + "://" + parsed->host + escaped;
}

}  // namespace tavrine::packages
