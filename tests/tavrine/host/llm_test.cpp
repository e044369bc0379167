// The LLM configuration read when a host is made, the imported Pi
// configuration and its locators, and fake adapters as children.
#include <gtest/gtest.h>

#include <chrono>

#include "host_fixture.h"
#include "tavrine/host/llm_config.h"

namespace tavrine::host::testing {
namespace {

using namespace std::chrono_literals;

// Checks how a host turns its environment and an imported Pi configuration into an LLM identity
// and an adapter command, and how it judges what an adapter prints. make() builds a host, agent()
// keeps the answers of both agent tasks from a host of its own, and complete() writes a shell
// script as the adapter and sends one request through it. A configuration fault does not stop a
// host from being made; it comes back as the answer of the agent tasks. Adapters lie in tools,
// apart from the granted root, because a host must not pick one up from the project.
constexpr const char* kNoIdentity =
    "! LLM identity is unavailable; set TAVRINE_LLM_IDENTITY_JSON or both TAVRINE_LLM_PROVIDER and "
    "TAVRINE_LLM_MODEL";

// Both answers are kept because they can differ: with an identity but no command, the first
// succeeds and the second fails.
struct Configured {
  std::string identity;
  std::string complete;
};

class LLM : public ::testing::Test {
 protected:
  NativeHost make(std::vector<std::string> environment, PiConfigLoader loader = {}) {
    HostOptions o = testOptions(std::move(environment));
    o.loadPiConfig = std::move(loader);
    // The search for an adapter beside the executable looks in this directory, so a test can plant
    // one there; the executable itself is never created.
    o.executablePath = tools / "bin/tavrine";
    // Keeps the case of an adapter that does not finish short. The message expected there says 120
    // seconds all the same.
    o.adapterTimeLimit = 1s;
    return newNativeHost(root.path(), {}, nullptr, std::move(o));
  }
  Configured agent(std::vector<std::string> environment, PiConfigLoader loader = {}) {
    HostCalls call(make(std::move(environment), std::move(loader)));
    return {call("agent.identity"), call("agent.complete", {S("{}")})};
  }
  std::string adapter(std::string name, std::string script) {
    tools.write(name, "#!/bin/sh\n" + script + "\n", 0755);
    return tools / name;
  }
  // agent.complete through an adapter script, identity p/m.
  std::string complete(std::string script, std::string request = "{\"id\":\"r\"}") {
    std::string path = adapter("adapter", std::move(script));
    // The path goes into the JSON text unescaped, which works as long as the temporary directory's
    // name has no quote or backslash.
    HostCalls call(make({"TAVRINE_LLM_COMMAND_JSON=[\"" + path + "\"]", "TAVRINE_LLM_PROVIDER=p", "TAVRINE_LLM_MODEL=m"}));
    return call("agent.complete", {S(std::move(request))});
  }
  TempDir root;
  TempDir tools;
};

TEST_F(LLM, IdentityComesFromTheEnvironment) {
  EXPECT_EQ(agent({}).identity, kNoIdentity);
  EXPECT_EQ(agent({}).complete, kNoIdentity);
  Configured pm = agent({"TAVRINE_LLM_PROVIDER= p ", "TAVRINE_LLM_MODEL=m\t"});
  EXPECT_EQ(pm.identity, "= {:model \"m\" :provider \"p\"}");
  EXPECT_EQ(pm.complete, "! LLM inference is unavailable; set TAVRINE_LLM_COMMAND_JSON to an adapter command");
  // Space around the JSON and around the provider is dropped, and the unknown field is ignored.
  EXPECT_EQ(agent({"TAVRINE_LLM_IDENTITY_JSON= {\"provider\":\" q \",\"model\":\"n\",\"other\":[1]} "}).identity,
            "= {:model \"n\" :provider \"q\"}");
  // Each problem is matched as a prefix, so the rows that end in ": " leave the parser's own
  // detail open.
  const struct {
    std::vector<std::string> environment;
    std::string problem;
  } faults[] = {
      {{"TAVRINE_LLM_PROVIDER=p"}, "LLM identity requires both provider and model"},
      {{"TAVRINE_LLM_IDENTITY_JSON={\"model\":\"m\"}"}, "LLM identity requires both provider and model"},
      {{"TAVRINE_LLM_PROVIDER=" + std::string(129, 'p'), "TAVRINE_LLM_MODEL=m"},
       "LLM identity provider or model is too long"},
      {{"TAVRINE_LLM_PROVIDER=p", "TAVRINE_LLM_MODEL=" + std::string(257, 'm')},
       "LLM identity provider or model is too long"},
      {{"TAVRINE_LLM_IDENTITY_JSON={\"provider\":1,\"model\":\"m\"}"},
       "TAVRINE_LLM_IDENTITY_JSON must contain provider and model Strings: "},
      {{"TAVRINE_LLM_IDENTITY_JSON=[]"}, "TAVRINE_LLM_IDENTITY_JSON must contain provider and model Strings: "},
      {{"TAVRINE_LLM_COMMAND_JSON=adapter", "TAVRINE_LLM_PROVIDER=p", "TAVRINE_LLM_MODEL=m"},
       "TAVRINE_LLM_COMMAND_JSON must be a JSON array of strings: invalid JSON at byte 1"},
      {{"TAVRINE_LLM_COMMAND_JSON=[\"a\",2]"}, "TAVRINE_LLM_COMMAND_JSON must be a JSON array of strings: "},
      {{"TAVRINE_LLM_COMMAND_JSON=[]", "TAVRINE_LLM_PROVIDER=p", "TAVRINE_LLM_MODEL=m"},
       "TAVRINE_LLM_COMMAND_JSON must name an executable"},
      {{"TAVRINE_LLM_COMMAND_JSON=[\" \",\"x\"]"}, "TAVRINE_LLM_COMMAND_JSON must name an executable"},
      {{"TAVRINE_LLM_COMMAND_JSON=[\"a\\u0000b\"]"}, "TAVRINE_LLM_COMMAND_JSON values cannot contain NUL"},
      // The last failing check is the one that stays.
      {{"TAVRINE_LLM_COMMAND_JSON=[]", "TAVRINE_LLM_PROVIDER=p"}, "LLM identity requires both provider and model"},
  };
  for (const auto& f : faults) {
    NativeHost host = make(f.environment);
    HostCalls call(host);
    for (const char* task : {"agent.identity", "agent.complete"}) {
      // agent.complete takes the request as an argument and agent.identity takes none.
      std::string answer = call(task, task == std::string_view("agent.complete") ? std::vector<Value>{S("{}")}
                                                                                  : std::vector<Value>{});
      EXPECT_EQ(answer.rfind("! " + f.problem, 0), 0u) << answer;
    }
    EXPECT_EQ(call("fs.list"), "= []");  // a configuration fault stops nothing else
  }
}

TEST_F(LLM, AdaptersAnswerThroughTheProtocol) {
  std::string good = R"({"request-id":"r","provider":"p","model":"m","edits":[],"unknown":true})";
  // The surrounding spaces and newlines are removed, but the JSON comes back as the adapter wrote
  // it, with the unknown field still in it.
  EXPECT_EQ(complete("cat > request.txt; printf '  %s\\n\\n' '" + good + "'"), "= " + value::Display(S(good)));
  EXPECT_EQ(root.read("request.txt"), "{\"id\":\"r\"}");  // in the granted directory, input as given
  // Some rows fail in two ways and fix which one is reported: 4194305 bytes, one over the limit,
  // followed by exit 1 gives the size error, and a bad byte on the error stream with exit 2 gives
  // the UTF-8 error. In the last row the shell exits at once, but the sleep in the background
  // still holds the output open, so the end of output does not come before the time limit.
  const struct {
    std::string script;
    std::string answer;
  } cases[] = {
      {"echo '  boom ' >&2; exit 3", "! LLM adapter failed: boom"},
      {"exit 3", "! LLM adapter failed: exit status 3"},
      {"kill -9 $$", "! LLM adapter failed: signal: Killed"},
      {"exit 0", "! LLM adapter returned an empty completion"},
      {"head -c 4194305 /dev/zero | tr '\\0' a; exit 1", "! LLM adapter output exceeded 4194304 bytes"},
      {"head -c 262145 /dev/zero | tr '\\0' a >&2", "! LLM adapter error output exceeded 262144 bytes"},
      {"printf '\\377'", "! LLM adapter output is not valid UTF-8"},
      {"printf '\\377' >&2; exit 2", "! LLM adapter output is not valid UTF-8"},
      {R"(echo '{"provider":"p","model":"other"}')", "! LLM completion identity p/other does not match configured p/m"},
      {"echo '{'", "! LLM adapter returned invalid completion JSON: invalid JSON at byte 2: "},
      {R"(echo '{"provider":"p","model":"m"} {}')", "! LLM adapter returned invalid completion JSON: JSON contains trailing values"},
      {R"(echo '{"provider":"p","model":"m","edits":{}}')", "! LLM adapter returned invalid completion JSON: json: "},
      {"sleep 30 & echo '{}'", "! LLM adapter exceeded the 120 second time limit"},
  };
  for (const auto& c : cases) {
    std::string answer = complete(c.script);
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.script;
  }
  // The adapter holds only its three standard streams.
  HostCalls listing(make({R"(TAVRINE_LLM_COMMAND_JSON=["sh","-c","ls /proc/self/fd >&2; exit 1"])",
                          "TAVRINE_LLM_PROVIDER=p", "TAVRINE_LLM_MODEL=m"}));
  EXPECT_EQ(listing("agent.complete", {S("{}")}), "! LLM adapter failed: 0\n1\n2\n3");  // 3: ls reading the directory
  HostCalls missing(make({"TAVRINE_LLM_COMMAND_JSON=[\"/nonexistent/adapter\"]", "TAVRINE_LLM_PROVIDER=p",
                          "TAVRINE_LLM_MODEL=m"}));
  EXPECT_EQ(missing("agent.complete", {S("{}")}),
            "! LLM adapter failed: fork/exec /nonexistent/adapter: No such file or directory");
}

// The configuration is copied into the loader, which may outlive the argument. calls is a plain
// pointer and must live as long as the loader can be called; null means that nobody counts.
PiConfigLoader loaderOf(PiConfig config, int* calls = nullptr) {
  return [config, calls](const std::string&) -> Result<PiConfig> {
    if (calls) ++*calls;
    return config;
  };
}

TEST_F(LLM, AnImportedPiConfigurationFillsTheAdapterCommand) {
  // The first field names the capability used by default, and the map gives a provider and model
  // for each capability.
  PiConfig config{"fast", {{"fast", {"openai", "gpt"}}, {"slow", {"local", "big"}}}};
  std::string adapterPath = adapter("tavrine-llm-pi", "exit 0");
  // No configuration: nothing is read.
  int calls = 0;
  EXPECT_EQ(agent({}, loaderOf(config, &calls)).identity, kNoIdentity);
  EXPECT_EQ(calls, 0);

  // Only the file's presence matters here, since the loaders in this test never read it.
  root.write(".tavrine/ai.json", "{}");
  EXPECT_EQ(agent({}).identity, "! imported Pi configuration is not available in this build");
  // A command in the environment is enough to skip the import, even though it leaves the host
  // without an identity. A full identity without a command does the same on the next line.
  EXPECT_EQ(agent({"TAVRINE_LLM_COMMAND_JSON=[\"x\"]"}, loaderOf(config, &calls)).identity, kNoIdentity);
  EXPECT_EQ(agent({"TAVRINE_LLM_PROVIDER=a", "TAVRINE_LLM_MODEL=b"}, loaderOf(config, &calls)).identity,
            "= {:model \"b\" :provider \"a\"}");
  // Still zero after all three hosts that were given the counting loader.
  EXPECT_EQ(calls, 0);

  NativeHost host = make({"TAVRINE_PI_ADAPTER=" + adapterPath, "TAVRINE_PI_BRIDGE=bridge.mjs"}, loaderOf(config));
  std::string cwd = std::filesystem::current_path().string();
  // The relative bridge path is completed from the process's working directory, not from the
  // granted one.
  EXPECT_EQ(host.settings().llmCommand,
            (std::vector<std::string>{adapterPath, "-config", root.path() + "/.tavrine/ai.json", "-capability", "fast",
                                      "-bridge", cwd + "/bridge.mjs"}));
  EXPECT_EQ(HostCalls(host)("agent.identity"), "= {:model \"gpt\" :provider \"openai\"}");

  NativeHost slow = make({"TAVRINE_PI_ADAPTER=" + adapterPath, "TAVRINE_LLM_CAPABILITY=slow"}, loaderOf(config));
  // The variable overrides the default "fast". With no bridge set or found, the -bridge argument
  // is left out altogether.
  EXPECT_EQ(slow.settings().llmCommand,
            (std::vector<std::string>{adapterPath, "-config", root.path() + "/.tavrine/ai.json", "-capability", "slow"}));
  EXPECT_EQ(agent({"TAVRINE_PI_ADAPTER=" + adapterPath, "TAVRINE_LLM_CAPABILITY=nope"}, loaderOf(config)).complete,
            "! imported Pi model capability \"nope\" does not exist");
  // An empty default is looked up like any other name and so fails, rather than falling back to
  // one of the models.
  EXPECT_EQ(agent({"TAVRINE_PI_ADAPTER=" + adapterPath}, loaderOf(PiConfig{"", config.models})).identity,
            "! imported Pi model capability \"\" does not exist");
  EXPECT_EQ(agent({}, [](const std::string&) -> Result<PiConfig> { return fail("ai.json: bad version"); }).identity,
            "! ai.json: bad version");
  // The path exists but is a directory, which is not accepted as an adapter.
  EXPECT_EQ(agent({"TAVRINE_PI_ADAPTER=" + tools.path()}, loaderOf(config)).identity,
            "! configured Pi adapter is unavailable: " + tools.path());
}

TEST_F(LLM, ThePiAdapterIsNeverTakenFromTheProject) {
  PiConfig config{"fast", {{"fast", {"openai", "gpt"}}}};
  root.write(".tavrine/ai.json", "{}");
  // Executable decoys in the root and in build: a search that looked there would find them and the
  // expected error would not appear.
  root.write("tavrine-llm-pi", "#!/bin/sh\n", 0755);
  root.write("build/tavrine-llm-pi", "#!/bin/sh\n", 0755);
  std::string missing =
      "! an imported Pi capability requires tavrine-llm-pi; run cmake --build build --target tavrine-llm-pi or set "
      "TAVRINE_PI_ADAPTER";
  // Relative PATH entries, the project's root and its build directory are not searched.
  EXPECT_EQ(agent({"PATH=:.:build"}, loaderOf(config)).identity, missing);
  // Beside the running executable, then on the absolute PATH entries.
  std::string beside = adapter("bin/tavrine-llm-pi", "exit 0");
  EXPECT_EQ(make({}, loaderOf(config)).settings().llmCommand.front(), beside);
  // The copy beside the executable comes first, so it has to go before the PATH search can be
  // seen.
  std::filesystem::remove(beside);
  std::string onPath = adapter("path/tavrine-llm-pi", "exit 0");
  tools.write("path/tools/pibridge/tavrine-pi-bridge.mjs", "");
  // testEnvironment adds a PATH of its own after this one; finding the adapter shows that the
  // test's entry is used.
  NativeHost found = make({"PATH=.:" + (tools / "path")}, loaderOf(config));
  EXPECT_EQ(found.settings().llmCommand.front(), onPath);
  // The bridge is the last argument, and it was found under the adapter's own directory without
  // being configured.
  EXPECT_EQ(found.settings().llmCommand.back(), tools / "path/tools/pibridge/tavrine-pi-bridge.mjs");
  // Neither this directory nor a bridge below it exists, and that gives an empty result rather
  // than an error.
  EXPECT_EQ(locatePiBridge(testEnvironment(), tools / "elsewhere/tavrine-llm-pi"), std::nullopt);
}

}  // namespace
}  // namespace tavrine::host::testing
