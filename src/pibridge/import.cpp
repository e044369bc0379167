// Listing Pi's models and importing one as a capability.
#include <algorithm>
#include <cerrno>

#include "pibridge/config.h"
#include "pibridge/pi_files.h"
#include "support/files.h"
#include "support/quote.h"
#include "support/sha256.h"
#include "support/unicode.h"

namespace tavrine::pibridge {

namespace {

// This and the next value replace a limit that is zero or negative in Pi's data, since Load
// demands at least 1 for both.
constexpr int64_t kDefaultContextWindow = 128000;
constexpr int64_t kDefaultMaxTokens = 16384;

bool blank(std::string_view s) { return unicode::trimSpace(s).empty(); }

// The reference records where the credential lies and the digest of its canonical text, not the
// text itself.
CredentialReference referenceFor(std::string source, std::string path, const std::string& provider,
                                 const RawCredential& credential) {
  return CredentialReference{std::move(source), std::move(path), provider, sha256::hex(credential.canonical)};
}

// Where Pi keeps the provider's credential: its "auth.json" entry first,
// else the provider's "apiKey" in "models.json"; none is no error.
Result<std::optional<CredentialReference>> credentialReference(const std::string& authPath,
                                                               const std::string& modelsPath,
                                                               const std::string& provider) {
  // A blank path skips "auth.json" and goes straight to "models.json".
  if (!blank(authPath)) {
    // Made absolute because the path is stored in the reference, and Load refuses one that does
    // not start with '/'.
    auto abs = files::absolutePath(authPath);
    if (!abs) return std::unexpected(std::move(abs.error()));
    PiAuth auth;
    auto found = decodeFile(*abs, auth);
    if (!found) return std::unexpected(wrap("read Pi credential", found.error()));
    // An entry that is there but not marked present does not end the search; "models.json" is
    // still tried.
    if (auto it = auth.find(provider); it != auth.end() && it->second.present)
      return referenceFor("pi-auth", *abs, provider, it->second);
  }
  auto abs = files::absolutePath(modelsPath);
  if (!abs) return std::unexpected(std::move(abs.error()));
  auto models = readModels(*abs);
  if (!models) return std::unexpected(std::move(models.error()));
  if (auto it = models->providers->find(provider); it != models->providers->end() && it->second.apiKey.present)
    return referenceFor("pi-models", *abs, provider, it->second.apiKey);
  return std::optional<CredentialReference>();
}

}  // namespace

// Tells only whether a credential exists, not where it is or what it holds.
void writeCandidateJSON(json::Writer& w, const Candidate& c) {
  w.beginObject();
  w.key("provider");
  w.string(c.Provider);
  w.key("model");
  w.string(c.Model);
  w.key("name");
  w.string(c.Name);
  writeModelFields(w, c.API, c.Endpoint, c.Reasoning, c.ContextWindow, c.MaxTokens);
  w.key("hasCredential");
  w.boolean(c.HasCredential);
  w.endObject();
}

// Fails only when one of the two files cannot be read. Models that cannot be used are passed over
// without a message.
Result<std::vector<Candidate>> List(const std::string& modelsPath, const std::string& authPath) {
  auto models = readModels(modelsPath);
  if (!models) return std::unexpected(std::move(models.error()));
  auto credentials = readCredentialMetadata(authPath);
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  std::vector<Candidate> out;
  for (const auto& [provider, p] : *models->providers) {
    // Checked once for each provider. A refused endpoint is not an error here: it drops all models
    // of that provider in the loop below.
    auto endpoint = validateEndpoint(p.baseUrl);
    for (const PiModel& m : p.models) {
      std::string api(unicode::trimSpace(m.api));
      // The model's own API wins, and the provider's is only a fallback.
      if (api.empty()) api = unicode::trimSpace(p.api);
      if (api != "openai-completions" && api != "openai-responses") continue;
      if (!endpoint || blank(m.id)) continue;
      Candidate c;
      c.Provider = provider;
      c.Model = m.id;
      c.Name = blank(m.name) ? m.id : std::string(unicode::trimSpace(m.name));
      c.API = api;
      c.Endpoint = *endpoint;
      c.Reasoning = m.reasoning;
      c.ContextWindow = m.contextWindow > 0 ? m.contextWindow : kDefaultContextWindow;
      c.MaxTokens = m.maxTokens > 0 ? m.maxTokens : kDefaultMaxTokens;
      auto known = credentials->find(provider);
      // Either file is enough. A provider may be listed in the metadata with a false value, so
      // finding it does not settle the matter.
      c.HasCredential = (known != credentials->end() && known->second) || p.apiKey.present;
      out.push_back(std::move(c));
    }
  }
  // Models with equal provider and id keep the order they were read in, and Import then picks the
  // first of them.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    return a.Provider != b.Provider ? a.Provider < b.Provider : a.Model < b.Model;
  });
  return out;
}

// Copies one listed model into the project's configuration. The file is written last, after all
// checks, so a refused import leaves it untouched.
Result<Imported> Import(const std::string& modelsPath, const std::string& authPath, const std::string& selection,
                        const std::string& name, const std::string& root, bool replace) {
  if (blank(selection) || blank(name)) return fail("selection and capability name must be explicit");
  if (!validCapabilityName(name))
    return fail("capability name must contain only letters, digits, underscores, and hyphens");
  auto candidates = List(modelsPath, authPath);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  // Compares the joined text and does not split the selection at '/', because a model id may hold
  // slashes: provider p with id a/b is chosen by p/a/b.
  auto chosen = std::find_if(candidates->begin(), candidates->end(),
                             [&](const Candidate& c) { return c.Provider + "/" + c.Model == selection; });
  if (chosen == candidates->end()) return fail("Pi model " + quote(selection) + " is not a compatible explicit configuration");
  auto absRoot = files::absolutePath(root);
  if (!absRoot) return std::unexpected(std::move(absRoot.error()));
  const std::string path = files::joinPath(*absRoot, ".tavrine/ai.json");
  auto config = readTavrineConfig(path);
  if (!config) return std::unexpected(std::move(config.error()));
  // Checked before the credential is looked up, so a name already in use ends the import early.
  if (config->Models.contains(name) && !replace)
    return fail("model capability " + quote(name) + " already exists; pass --replace to update it");

  // The values are matched by position, so their order has to follow the fields of
  // ModelCapability.
  ModelCapability capability{kTransport,         chosen->Provider,      chosen->Model,
                             chosen->API,        chosen->Endpoint,      chosen->Reasoning,
                             chosen->ContextWindow, chosen->MaxTokens, std::nullopt};
  if (chosen->HasCredential) {
    auto reference = credentialReference(authPath, modelsPath, chosen->Provider);
    if (!reference) return std::unexpected(std::move(reference.error()));
    // The lookup may succeed and still find nothing, which leaves the capability without a
    // reference.
    capability.Credential = std::move(*reference);
  }
  config->Models.insert_or_assign(name, std::move(capability));
  // The first import becomes the default; later ones leave an existing default alone.
  if (config->Default.empty()) config->Default = name;
  if (auto r = writeConfig(path, *config); !r) return std::unexpected(std::move(r.error()));
  return Imported{std::move(*config), path};
}

}  // namespace tavrine::pibridge
