// Listing and importing Pi models, and loading the model configuration.
#include <gtest/gtest.h>

#include <filesystem>

#include "jsonvalue/record_tree.h"
#include "packages/fixture.h"
#include "pibridge/canonical_json.h"
#include "pibridge/config.h"
#include "pibridge/pi_files.h"
#include "pibridge/pibridge.h"
#include "support/sha256.h"

namespace tavrine::pibridge {
namespace {

using packages::testing::TempDir;
using packages::testing::modeOf;
using packages::testing::readFile;
using packages::testing::writeFile;

// Six models under four providers, of which List keeps three: local/qwen, zeta/z1 and zeta/z2. The
// llama entry falls out because its own api replaces the provider's, p1 because a plain http
// endpoint must be on a loopback host, and the last one because its id is only spaces. Providers
// and models are written out of order so that sorting shows, and qwen's unknownKey must be
// tolerated. Several tests depend on these details, so an edit here changes their expectations as
// well.
const std::string kModels = R"({
  "providers": {
    "zeta": {"baseUrl": "https://api.zeta.example/v1/", "api": "openai-completions",
             "apiKey": "sk-zeta-SECRET",
             "models": [{"id": "z2", "name": "  Zed Two  ", "reasoning": true, "contextWindow": 200000, "maxTokens": 8000},
                        {"id": "z1", "name": ""}]},
    "local": {"baseUrl": "http://localhost:11434/v1/", "api": "openai-responses", "apiKey": null,
              "models": [{"id": "llama", "api": "anthropic-messages"}, {"id": "qwen", "unknownKey": 1}]},
    "plain": {"baseUrl": "http://api.plain.example/v1", "api": "openai-completions",
              "models": [{"id": "p1"}]},
    "blank": {"baseUrl": "https://b.example", "api": "openai-completions", "models": [{"id": "  "}]}
  }
})";

// Gives each test its own models.json and auth.json. gtest builds a new fixture object for every
// TEST_F, so a test may overwrite either file without touching the others.
class PiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(models(), kModels);
    // The entry for local is an object, while zeta is null. A credential found for zeta can
    // therefore come only from its apiKey in models.json.
    writeFile(auth(), R"({"local": {"type": "api_key", "key": "sk-local-SECRET"}, "zeta": null})");
  }
  std::string models() const { return dir_ / "pi/models.json"; }
  std::string auth() const { return dir_ / "pi/auth.json"; }
  // SetUp leaves this directory uncreated. Import has to make it, and ImportRefusals relies on its
  // absence to show that a refused import writes nothing.
  std::string root() const { return dir_ / "project"; }
  TempDir dir_;
};

// Results come sorted by provider and then by model id, not in file order: local precedes zeta,
// and z1 precedes z2, although the file has both pairs the other way round. The indexes below
// depend on that.
TEST_F(PiTest, ListsCompatibleModelsInOrder) {
  auto got = List(models(), auth());
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 3u);
  const Candidate& qwen = (*got)[0];
  EXPECT_EQ(qwen.Provider, "local");
  EXPECT_EQ(qwen.Model, "qwen");
  // Without a name the model id stands in. The same happens below for z1, whose name is an empty
  // string, while z2 keeps its name with the outer spaces trimmed.
  EXPECT_EQ(qwen.Name, "qwen");
  EXPECT_EQ(qwen.API, "openai-responses");
  EXPECT_EQ(qwen.Endpoint, "http://localhost:11434/v1");
  // The entry for qwen gives neither limit, so these are the defaults; z2 shows that a value from
  // the file replaces them.
  EXPECT_EQ(qwen.ContextWindow, 128000);
  EXPECT_EQ(qwen.MaxTokens, 16384);
  EXPECT_TRUE(qwen.HasCredential);  // from auth.json
  EXPECT_EQ((*got)[1].Model, "z1");
  EXPECT_EQ((*got)[1].Name, "z1");
  const Candidate& z2 = (*got)[2];
  EXPECT_EQ(z2.Name, "Zed Two");
  EXPECT_EQ(z2.Endpoint, "https://api.zeta.example/v1");
  EXPECT_TRUE(z2.Reasoning);
  EXPECT_EQ(z2.ContextWindow, 200000);
  EXPECT_TRUE(z2.HasCredential);  // from its apiKey, whatever auth.json says

  // A missing credential file is no error. It only leaves qwen without a credential, since the
  // provider's own apiKey is null.
  auto withoutAuth = List(models(), dir_ / "pi/missing.json");
  ASSERT_TRUE(withoutAuth);
  EXPECT_FALSE((*withoutAuth)[0].HasCredential);
  // A path of nothing but spaces is accepted too, so a caller without a credential file can still
  // list models.
  EXPECT_TRUE(List(models(), "  "));
}

// Each case gives the text of both files and the start of the expected error; an empty error means
// the listing succeeds. Parse errors may name a field or a byte position but must not quote the
// value found there.
TEST_F(PiTest, ReadFailuresNeverShowTheFiles) {
  struct Case {
    std::string models;
    std::string auth;
    std::string error;
  };
  const std::string head = R"({"providers": {})";
  // Pads the object with spaces inside its outer braces to exactly kMaxFileBytes: 16 bytes of
  // head, 2097135 spaces and the closing brace make 2097152. One more space, in the last case,
  // tips it over the limit.
  const std::string limit = head + std::string(kMaxFileBytes - head.size() - 1, ' ') + "}";
  // Byte positions count from 1 and point at the start of the offending value. In the apiKey case
  // 31 bytes come before the number, so the error says byte 32; in the 1e999 case 14 bytes come
  // before it, which gives 15.
  for (const Case& c : {
           Case{"", "{}", "read Pi models: open "},
           Case{"{}", "{}", "Pi models file has no providers"},
           Case{R"({"providers": null})", "{}", "Pi models file has no providers"},
           Case{R"({"providers": {"p": {"models": [{"id": "m", "contextWindow": 128000.5}]}}})", "{}",
                "read Pi models: json: field \"providers.p.models[0].contextWindow\" must be an integer"},
           Case{R"({"providers": {}} {})", "{}", "read Pi models: JSON contains trailing values"},
           Case{R"({"providers": {"p": {"apiKey": 123456789012345678901234567890}}})", "{}",
                "read Pi models: invalid JSON at byte 32: JSON Int is out of range"},
           Case{R"({"providers": {}})", R"({"p": {"key": 1e999}})", "read Pi credential metadata: invalid JSON at byte 15: JSON Float is out of range"},
           Case{R"({"providers": {}})", R"({"p": "sk-SECRET)", "read Pi credential metadata: invalid JSON at byte"},
           Case{limit, "{}", ""},
           Case{limit + " ", "{}", "read Pi models: file exceeds 2097152 bytes"},
       }) {
    // A new directory for every case, so that the first one really finds no models.json instead of
    // one left by another case.
    TempDir d;
    // Empty models text stands for a file that does not exist, not for an empty file.
    if (!c.models.empty()) writeFile(d / "models.json", c.models);
    writeFile(d / "auth.json", c.auth);
    auto got = List(d / "models.json", d / "auth.json");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      // An empty providers object is a valid file with no models, unlike a missing or null one,
      // which is refused.
      EXPECT_TRUE(got->empty());
      continue;
    }
    ASSERT_FALSE(got) << c.models;
    // Only the start is compared, because some messages go on with details the table leaves out,
    // such as what follows "open ".
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
    EXPECT_EQ(got.error().message.find("SECRET"), std::string::npos);
    // This and the next check cover the two numbers that are out of range. A key could be written
    // as a bare number, so its digits must stay out of the message just like a string's text.
    EXPECT_EQ(got.error().message.find("1234567890"), std::string::npos);
    EXPECT_EQ(got.error().message.find("999"), std::string::npos);
  }
}

// Follows one configuration file through a first import, a second capability, a refused name clash
// and a replacement. Each step builds on the file the previous one left, so their order matters.
TEST_F(PiTest, ImportWritesACapabilityWithACredentialReference) {
  // The selection is the provider and the model id joined by a slash. The last argument is the
  // replace flag, which matters only once the name is taken.
  auto got = Import(models(), auth(), "local/qwen", "local-model", root(), false);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->path, root() + "/.tavrine/ai.json");
  // The directory and the file are for the owner alone, even though the file holds no key itself,
  // only where to find one and its digest.
  EXPECT_EQ(modeOf(root() + "/.tavrine"), 0700u);
  EXPECT_EQ(modeOf(got->path), 0600u);
  // The digest covers the whole auth.json entry in canonical form, not just the key. The fixture
  // writes type before key with spaces between; the canonical text sorts the keys and drops the
  // spaces, so reformatting auth.json leaves the digest as it is.
  const std::string canonical = R"({"key":"sk-local-SECRET","type":"api_key"})";
  // The comparison is byte for byte, which fixes key order, indentation and the final newline. The
  // endpoint appears without the trailing slash it has in models.json, and the absent limits are
  // written out as their defaults.
  EXPECT_EQ(readFile(got->path),
            "{\n  \"version\": 1,\n  \"default\": \"local-model\",\n  \"models\": {\n    \"local-model\": {\n"
            "      \"transport\": \"pi-ai@1.2.0\",\n      \"provider\": \"local\",\n      \"model\": \"qwen\",\n"
            "      \"api\": \"openai-responses\",\n      \"endpoint\": \"http://localhost:11434/v1\",\n"
            "      \"reasoning\": false,\n      \"contextWindow\": 128000,\n      \"maxTokens\": 16384,\n"
            "      \"credential\": {\n        \"source\": \"pi-auth\",\n        \"path\": \"" + auth() + "\",\n"
            "        \"provider\": \"local\",\n        \"sha256\": \"" + sha256::hex(canonical) + "\"\n      }\n"
            "    }\n  }\n}\n");
  EXPECT_EQ(readFile(got->path).find("SECRET"), std::string::npos);

  // The provider's apiKey in models.json when auth.json has nothing for it.
  auto zeta = Import(models(), auth(), "zeta/z2", "zeta", root(), false);
  ASSERT_TRUE(zeta) << zeta.error().message;
  // Only the first import into a new file sets the default; later ones leave it alone.
  EXPECT_EQ(zeta->config.Default, "local-model");
  const CredentialReference& ref = *zeta->config.Models.at("zeta").Credential;
  EXPECT_EQ(ref.Source, "pi-models");
  // The quotes belong to the hashed text: the apiKey is hashed as a JSON value, so a string is
  // hashed with its quotation marks.
  EXPECT_EQ(ref.SHA256, sha256::hex("\"sk-zeta-SECRET\""));

  // The clash is over the capability name. Choosing another model, z1 instead of z2, does not make
  // it a new entry.
  auto again = Import(models(), auth(), "zeta/z1", "zeta", root(), false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "model capability \"zeta\" already exists; pass --replace to update it");
  auto replaced = Import(models(), auth(), "zeta/z1", "zeta", root(), true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->config.Models.at("zeta").Model, "z1");
  EXPECT_EQ(replaced->config.Default, "local-model");
  // Reads the file back through the loader, which applies its own checks to what Import wrote. Two
  // models remain, since replacing zeta updated its entry instead of adding a third.
  auto loaded = Load(replaced->path);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->Models.size(), 2u);
}

TEST_F(PiTest, ImportWithoutCredential) {
  writeFile(auth(), "{}");
  // The path none.json is never written, and local has a null apiKey, so neither source offers a
  // credential. The import still succeeds.
  auto got = Import(models(), dir_ / "pi/none.json", "local/qwen", "q", root(), false);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(got->config.Models.at("q").Credential);
  // The key is left out altogether, not written as null.
  EXPECT_EQ(readFile(got->path).find("credential"), std::string::npos);
}

TEST_F(PiTest, ImportRefusals) {
  struct Case {
    std::string selection;
    std::string name;
    std::string error;
  };
  // The first two name errors concern only the first character: a digit or a hyphen may not begin
  // a name, yet both are accepted later in it, as "a-9_x" shows below. The models llama and p1 are
  // present in models.json but refused for the same reasons that keep them out of List.
  for (const Case& c : {
           Case{" ", "x", "selection and capability name must be explicit"},
           Case{"local/qwen", "", "selection and capability name must be explicit"},
           Case{"local/qwen", "9lives", "capability name must contain only letters, digits, underscores, and hyphens"},
           Case{"local/qwen", "-x", "capability name must contain only letters, digits, underscores, and hyphens"},
           Case{"local/qwen", "a b", "capability name must contain only letters, digits, underscores, and hyphens"},
           Case{"local/llama", "x", "Pi model \"local/llama\" is not a compatible explicit configuration"},
           Case{"plain/p1", "x", "Pi model \"plain/p1\" is not a compatible explicit configuration"},
       }) {
    auto got = Import(models(), auth(), c.selection, c.name, root(), false);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.error);
  }
  EXPECT_TRUE(validCapabilityName("a-9_x"));
  // Checked after all the cases, so not one refusal may have created the project directory.
  EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST(Endpoint, Rules) {
  struct Case {
    const char* text;
    const char* want;  // the endpoint, or the error
    bool ok;
  };
  // Outer spaces and any number of trailing slashes are removed, but the host keeps its case.
  // Loopback is judged on the whole host name without regard to case, so LOCALHOST passes and
  // localhost.example does not. An IPv4-mapped loopback address in IPv6 form counts as loopback
  // too.
  for (const Case& c : {
           Case{" http://localhost:8080/v1/ ", "http://localhost:8080/v1", true},
           Case{"https://api.example/v1//", "https://api.example/v1", true},
           Case{"http://127.0.0.1:1", "http://127.0.0.1:1", true},
           Case{"http://[::ffff:127.0.0.1]/", "http://[::ffff:127.0.0.1]", true},
           Case{"http://LOCALHOST", "http://LOCALHOST", true},
           Case{"http://api.example/v1", "plaintext endpoints must use a loopback host", false},
           Case{"http://localhost.example", "plaintext endpoints must use a loopback host", false},
           Case{"ftp://x.example", "endpoint must be an absolute HTTP or HTTPS URL", false},
           Case{"api.example/v1", "endpoint must be an absolute HTTP or HTTPS URL", false},
           Case{"https://u:p@api.example", "endpoint cannot contain credentials, a query, or a fragment", false},
           Case{"https://api.example/?k=v", "endpoint cannot contain credentials, a query, or a fragment", false},
           Case{"https://api.example/#f", "endpoint cannot contain credentials, a query, or a fragment", false},
       }) {
    auto got = validateEndpoint(c.text);
    if (c.ok) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().message, c.want) << c.text;
    }
  }
}

// Credential digests are taken over this form, so a change in any of these outputs would make
// digests already stored in configurations stop matching.
TEST(CanonicalJSON, Forms) {
  struct Case {
    const char* json;
    const char* canonical;
  };
  // Keys are sorted, the last of two equal keys wins, and 1.0 becomes 1. Numbers turn to exponent
  // form from 1e21 upwards and for small values such as 1.5e-7. The integer 9007199254740993 is
  // 2^53 + 1, which a double cannot hold, so it comes out as 2^53.
  for (const Case& c : {
           Case{R"({"b": 1, "a": [true, null, 1.0, -0.5], "b": 2})", R"({"a":[true,null,1,-0.5],"b":2})"},
           Case{R"("<&> \u0001\u001f\t\n\u2028é")", "\"<&> \\u0001\\u001f\\t\\n\\u2028é\""},
           Case{"[1e21, 1e20, 0.000001, 1.5e-7, 9007199254740993]",
                "[1e+21,100000000000000000000,0.000001,1.5e-7,9007199254740992]"},
           Case{R"({"z": {"y": {}}, "": []})", R"({"":[],"z":{"y":{}}})"},
       }) {
    auto tree = jsonvalue::ParseTree(c.json);
    ASSERT_TRUE(tree);
    EXPECT_EQ(canonicalJSON(tree->tree.root()), c.canonical) << c.json;
  }
  // Nests 9000 arrays, so neither the parser nor the writer may run out of stack or stop at a
  // lower depth. With no spaces added, the output is one byte for each of the 18000 brackets.
  auto tree = jsonvalue::ParseTree(std::string(9000, '[') + std::string(9000, ']'));
  ASSERT_TRUE(tree);
  EXPECT_EQ(canonicalJSON(tree->tree.root()).size(), 18000u);
}

TEST(ConfigLoad, Checks) {
  // The members of a valid model without the braces around them. A case breaks one field by
  // appending it again, because the later of two equal keys wins.
  const std::string good = R"("transport": "pi-ai@1.2.0", "provider": "p", "model": "m", "api": "openai-completions",
    "endpoint": "https://api.example/v1", "reasoning": false, "contextWindow": 100, "maxTokens": 10)";
  // Lacks the sha256 member, which each credential case adds with its own faulty value.
  const std::string ref = R"("source": "pi-auth", "path": "/home/u/.pi/agent/auth.json", "provider": "p")";
  struct Case {
    std::string text;
    std::string error;  // empty: loads
  };
  // A null version or null models counts as absent, and unknown keys are ignored. An endpoint must
  // already be in the form validateEndpoint returns, so a trailing slash is refused here. The
  // limit case asks for 101 output tokens in a window of 100. A digest of 64 upper-case letters
  // and one of 64 lower-case non-hex letters fail with different messages.
  for (const Case& c : {
           Case{R"({"models": {"m": {)" + good + "}}}", ""},
           Case{R"({"version": null, "unknown": 1, "models": null})", ""},
           Case{R"({"version": 2})", "unsupported Tavrine AI configuration version 2"},
           Case{R"({"version": "1"})", "read Tavrine AI configuration: json: field \"version\" must be an integer"},
           Case{R"({"default": "x"})", "default model capability \"x\" does not exist"},
           Case{R"({"models": {"9m": {)" + good + "}}}", "invalid model capability name \"9m\""},
           Case{R"({"models": {"m": {)" + good + R"(, "transport": "other"}}})",
                "model capability \"m\" requires unsupported transport \"other\""},
           Case{R"({"models": {"m": {)" + good + R"(, "model": " "}}})", "model capability \"m\" has no provider or model"},
           Case{R"({"models": {"m": {)" + good + R"(, "api": "x"}}})", "model capability \"m\" uses unsupported API \"x\""},
           Case{R"({"models": {"m": {)" + good + R"(, "endpoint": "https://api.example/v1/"}}})",
                "model capability \"m\" has an invalid endpoint"},
           Case{R"({"models": {"m": {)" + good + R"(, "maxTokens": 101}}})", "model capability \"m\" has invalid token limits"},
           Case{R"({"models": {"m": {)" + good + R"(, "credential": {)" + ref + R"(, "sha256": ")" + std::string(64, 'A') +
                    "\"}}}}",
                "model capability \"m\" has an invalid credential reference"},
           Case{R"({"models": {"m": {)" + good + R"(, "credential": {)" + ref + R"(, "sha256": ")" + std::string(64, 'g') +
                    "\"}}}}",
                "model capability \"m\" has an invalid credential digest"},
       }) {
    TempDir d;
    writeFile(d / "ai.json", c.text);
    auto got = Load(d / "ai.json");
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.text << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
    }
  }
  TempDir d;
  // A missing file loads as a version 1 configuration instead of failing.
  auto missing = Load(d / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Version, 1);
}

}  // namespace
}  // namespace tavrine::pibridge
