/*
 * Lists the models that can be imported, or imports one of them, and answers with JSON text.
 * `runAICommand` fills in the default option values, lets `parseOptions` overwrite them, and then
 * chooses: a blank "select" leads to `listModels`, any other value to `importModel`. Both hand the
 * work to `pibridge` and only write out its result. Failures travel up as error results until
 * `aiCommandMain` turns them into an outcome.
 */
#include <cstdlib>
#include <map>

#include "pibridge/pibridge.h"
#include "support/files.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "tavrine/output.h"
#include "tavrine/projects/json_text.h"
#include "tavrine/projects/project_commands.h"

namespace tavrine::cmd {

namespace {

constexpr const char* kUsage =
    "usage: tavrine ai import-pi [--models PATH] [--auth PATH] [--select PROVIDER/MODEL --name NAME --approve] "
    "[--root ROOT] [--replace]";

struct ImportOptions {
  // Must hold an entry for each option that takes a value before parsing starts, because
  // `parseOptions` refuses a name that is not a key here.
  std::map<std::string, std::string> values;  // models, auth, select, name, root
  bool approve = false;
  bool replace = false;
  Words rest;
};

// Accepts exactly the spellings listed, so "yes" or "tRUE" is an error and not false.
Result<bool> parseBool(const std::string& value, const std::string& name) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (value == t) return true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (value == f) return false;
  return fail("invalid boolean value " + quote(value) + " for -" + name + ": parse error");
}

// One or two dashes, "=VALUE" or the next word; a switch alone is on.
// Parsing stops at the first word that is no option, or after "--".
Result<void> parseOptions(Words words, ImportOptions& o) {
  size_t i = 0;
  while (i < words.size()) {
    const std::string& word = words[i];
    // A lone "-" is too short to be an option and ends the parsing like an ordinary word.
    if (word.size() < 2 || word[0] != '-') break;
    size_t dashes = 1;
    if (word[1] == '-') {
      dashes = 2;
      if (word.size() == 2) {
        // The "--" itself is skipped, so it does not show up in `rest`.
        ++i;
        break;
      }
    }
    std::string name = word.substr(dashes);
    // Catches words such as "---name", "--=x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + word);
    ++i;
    std::optional<std::string> value;
    // Split at the first "=", so "--name=a=b" gives the value "a=b". "--name=" gives a present but
    // empty value, and the next word is then not consumed.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "approve" || name == "replace") {
      // A switch takes its value only after "=": "--approve=false" turns it off, but in "--approve
      // false" the switch is on and "false" ends the parsing as a positional word.
      bool on = true;
      if (value) {
        auto parsed = parseBool(*value, name);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        on = *parsed;
      }
      (name == "approve" ? o.approve : o.replace) = on;
      continue;
    }
    if (!o.values.contains(name)) {
      if (name == "help" || name == "h") return fail("flag: help requested");
      return fail("flag provided but not defined: -" + name);
    }
    if (!value) {
      if (i == words.size()) return fail("flag needs an argument: -" + name);
      // The next word is taken whatever it looks like: "--name --approve" sets the name to
      // "--approve" and leaves the switch off.
      value = words[i++];
    }
    // When an option is repeated, the last value wins.
    o.values[name] = *value;
  }
  o.rest = words.subspan(i);
  return {};
}

bool blank(std::string_view s) { return unicode::trimSpace(s).empty(); }

// Uses only the models and auth paths; a name, root or switch given along with a blank "select"
// has no effect.
Result<std::string> listModels(const ImportOptions& o) {
  auto candidates = pibridge::List(o.values.at("models"), o.values.at("auth"));
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  return jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("candidates");
    w.beginArray();
    for (const auto& c : *candidates) pibridge::writeCandidateJSON(w, c);
    w.endArray();
    w.key("notice");
    w.string("No credential values were read into this response.");
    w.key("ok");
    w.boolean(true);
    w.key("source");
    w.string(o.values.at("models"));
    w.endObject();
  });
}

Result<std::string> importModel(const ImportOptions& o) {
  const std::string& name = o.values.at("name");
  // This check and the approval check come before the import call, so a refused request never
  // reaches `pibridge::Import`. The name is tested for blankness but passed on untrimmed.
  if (blank(name)) return fail("--name is required when --select is used");
  if (!o.approve)
    return fail("import requires --approve after reviewing that source snapshots will be sent to the selected endpoint");
  auto imported = pibridge::Import(o.values.at("models"), o.values.at("auth"), o.values.at("select"), name,
                                   o.values.at("root"), o.replace);
  if (!imported) return std::unexpected(std::move(imported.error()));
  // Relies on the returned configuration holding an entry under exactly this name; `at` throws
  // otherwise. The reference points into `imported`, which must outlive the writing below.
  const pibridge::ModelCapability& c = imported->config.Models.at(name);
  return jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("default");
    w.string(imported->config.Default);
    w.key("endpoint");
    w.string(c.Endpoint);
    w.key("model");
    w.string(c.Model);
    w.key("name");
    w.string(name);
    w.key("ok");
    w.boolean(true);
    w.key("path");
    w.string(imported->path);
    w.key("provider");
    w.string(c.Provider);
    w.key("scope");
    w.beginObject();
    w.key("network");
    w.beginArray();
    w.string(c.Endpoint);
    w.endArray();
    w.key("source");
    w.string("exact request snapshots supplied by an explicit llm task");
    w.key("tools");
    w.beginArray();
    w.endArray();
    w.endObject();
    w.key("transport");
    w.string(c.Transport);
    w.endObject();
  });
}

}  // namespace

Result<std::string> runAICommand(Words words) {
  if (words.empty() || words[0] != "import-pi") return fail(kUsage);
  const char* home = std::getenv("HOME");
  // The default paths are built from the home directory before the options are read, so it is
  // required even when both "--models" and "--auth" are given.
  if (!home || !*home) return fail("$HOME is not defined");
  const std::string pi = files::joinPath(home, ".pi/agent");
  ImportOptions o;
  // These keys are also the full list of options that take a value; a new one needs its entry here
  // to be accepted.
  o.values = {{"models", pi + "/models.json"}, {"auth", pi + "/auth.json"}, {"select", ""}, {"name", ""}, {"root", "."}};
  if (auto r = parseOptions(words.subspan(1), o); !r) return std::unexpected(std::move(r.error()));
  // Checked before either road is taken, so a stray word stops an import as well as a listing.
  if (!o.rest.empty()) return fail("unexpected positional arguments");
  if (blank(o.values.at("select"))) return listModels(o);
  return importModel(o);
}

// Each failure, the usage message included, ends with status 1 and its text on standard error.
RoadOutcome aiCommandMain(Words words) {
  auto out = runAICommand(words);
  if (!out) return errorOutcome(out.error().message);
  return printed(std::move(*out));
}

}  // namespace tavrine::cmd
