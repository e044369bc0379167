// The project's model configuration ".tavrine/ai.json".
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "pibridge/config.h"
#include "pibridge/pi_files.h"
#include "support/files.h"
#include "support/quote.h"
#include "support/unicode.h"

namespace tavrine::pibridge {

// The member names here and in the two functions below must match those configText writes, or a
// saved file would not read back.
void describeJson(jsonvalue::Fields& f, CredentialReference& r) {
  f.add("source", r.Source).add("path", r.Path).add("provider", r.Provider).add("sha256", r.SHA256);
}

void describeJson(jsonvalue::Fields& f, ModelCapability& c) {
  f.add("transport", c.Transport)
      .add("provider", c.Provider)
      .add("model", c.Model)
      .add("api", c.API)
      .add("endpoint", c.Endpoint)
      .add("reasoning", c.Reasoning)
      .add("contextWindow", c.ContextWindow)
      .add("maxTokens", c.MaxTokens)
      .add("credential", c.Credential);
}

void describeJson(jsonvalue::Fields& f, Config& c) {
  f.add("version", c.Version).add("default", c.Default).add("models", c.Models);
}

// Checks the version but not the entries, which is Load's work. Import reads through here, so it
// can still update a configuration whose entries Load would refuse.
Result<Config> readTavrineConfig(const std::string& path) {
  Config config;
  auto found = decodeFile(path, config);
  if (!found) return std::unexpected(wrap("read Tavrine AI configuration", found.error()));
  if (!*found) return Config{};
  if (config.Version != 1) return fail("unsupported Tavrine AI configuration version " + std::to_string(config.Version));
  return config;
}

// Expects an open object in `w` and leaves it open, so that each caller can put its own members
// before and after these.
void writeModelFields(json::Writer& w, const std::string& api, const std::string& endpoint, bool reasoning,
                      int64_t contextWindow, int64_t maxTokens) {
  w.key("api");
  w.string(api);
  w.key("endpoint");
  w.string(endpoint);
  w.key("reasoning");
  w.boolean(reasoning);
  w.key("contextWindow");
  w.integer(contextWindow);
  w.key("maxTokens");
  w.integer(maxTokens);
}

// Gives the whole file as text, ending in a newline. Members keep a fixed order, so the same
// configuration gives the same bytes.
std::string configText(const Config& config) {
  json::Writer w;
  w.beginObject();
  w.key("version");
  w.integer(config.Version);
  w.key("default");
  w.string(config.Default);
  w.key("models");
  w.beginObject();
  for (const auto& [name, c] : config.Models) {
    w.key(name);
    w.beginObject();
    w.key("transport");
    w.string(c.Transport);
    w.key("provider");
    w.string(c.Provider);
    w.key("model");
    w.string(c.Model);
    writeModelFields(w, c.API, c.Endpoint, c.Reasoning, c.ContextWindow, c.MaxTokens);
    // Without a credential the member is left out altogether. Load checks a reference that is
    // present and refuses one whose source is empty.
    if (c.Credential) {
      w.key("credential");
      w.beginObject();
      w.key("source");
      w.string(c.Credential->Source);
      w.key("path");
      w.string(c.Credential->Path);
      w.key("provider");
      w.string(c.Credential->Provider);
      w.key("sha256");
      w.string(c.Credential->SHA256);
      w.endObject();
    }
    w.endObject();
  }
  w.endObject();
  w.endObject();
  return *w.finish() + "\n";
}

Result<void> writeConfig(const std::string& path, const Config& config) {
  const std::string text = configText(config);
  const std::string dir = files::dirName(path);
  if (auto r = files::makeDirectories(dir, 0700); !r) return r;
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. Within one it swaps the files in a single step, so a reader sees the old text or the
  // new, not a mixture.
  auto temp = files::makeTempFile(dir, ".ai-", ".json");
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto r = files::finishTempFile(*temp, text); !r) return r;
  if (std::rename(temp->path.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int e = errno;
    ::unlink(temp->path.c_str());
    return std::unexpected(files::osError("rename", temp->path, e));
  }
  return {};
}

// Reads the file, then checks its entries and stops at the first that fails. A missing file
// passes, as it has neither a default nor models.
Result<Config> Load(const std::string& path) {
  auto config = readTavrineConfig(path);
  if (!config) return config;
  // An empty default means that none is chosen; a default that is named has to exist.
  if (!config->Default.empty() && !config->Models.contains(config->Default))
    return fail("default model capability " + quote(config->Default) + " does not exist");
  for (const auto& [name, c] : config->Models) {
    const std::string q = quote(name);
    if (!validCapabilityName(name)) return fail("invalid model capability name " + q);
    if (c.Transport != kTransport)
      return fail("model capability " + q + " requires unsupported transport " + quote(c.Transport));
    if (unicode::trimSpace(c.Provider).empty() || unicode::trimSpace(c.Model).empty())
      return fail("model capability " + q + " has no provider or model");
    if (c.API != "openai-completions" && c.API != "openai-responses")
      return fail("model capability " + q + " uses unsupported API " + quote(c.API));
    // The stored endpoint must already have the form validateEndpoint returns. One with a trailing
    // slash or blanks around it is refused here, although validateEndpoint alone would accept it.
    if (auto e = validateEndpoint(c.Endpoint); !e || *e != c.Endpoint)
      return fail("model capability " + q + " has an invalid endpoint");
    // The output limit may equal the context window but not exceed it: 16384 of 128000 passes,
    // 200000 of 128000 does not.
    if (c.ContextWindow < 1 || c.MaxTokens < 1 || c.MaxTokens > c.ContextWindow)
      return fail("model capability " + q + " has invalid token limits");
    if (c.Credential) {
      const CredentialReference& r = *c.Credential;
      const bool upper = std::any_of(r.SHA256.begin(), r.SHA256.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
      // The reference must name the capability's own provider and an absolute path. A SHA-256
      // digest in hex has 64 characters; upper case is refused here, and other characters that are
      // not hex digits by the next check, with a message of their own.
      if ((r.Source != "pi-auth" && r.Source != "pi-models") || r.Provider != c.Provider || r.Path.empty() ||
          r.Path.front() != '/' || r.SHA256.size() != 64 || upper)
        return fail("model capability " + q + " has an invalid credential reference");
      const bool hex = std::all_of(r.SHA256.begin(), r.SHA256.end(),
                                   [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
      if (!hex) return fail("model capability " + q + " has an invalid credential digest");
    }
  }
  return config;
}

}  // namespace tavrine::pibridge
