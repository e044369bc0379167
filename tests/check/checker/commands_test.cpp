// The update function's `command` form.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

// Lines 1-12; the update function's body starts on line 14.
const std::string kApp =
    "app Loader\n  gui\n    model\n      :text \"\"\n    update step\n    view show\n"
    "variant Msg\n  Loaded text: String\n  Failed problem: String\n  Click\n"
    "def show [model]\n  div\n";

std::string update(const std::string& body, const std::string& params = "[model message: Msg]") {
  return kApp + "def step " + params + "\n" + body;
}

TEST(Commands, Rules) {
  // This command is valid inside step, so when the same text is placed in another function its
  // position is the one thing left to refuse.
  const std::string good = "  command\n    :model model\n    :run (fs.read \"a\")\n    :ok Loaded\n    :error Failed\n";
  const CheckCase cases[] = {
      {"a good command", update(good), {}},
      {"fields in any order", update("  command\n    :ok Loaded\n    :error Failed\n    :run (fs.read \"a\")\n    :model model\n"), {}},
      {"outside update", kApp + "def step [model message]\n  model\ndef other []\n" + good,
       {"main.tvn:16:3 S0003 command may only be returned by the app update function"}},
      {"three fields", update("  command\n    :model model\n    :run (fs.read \"a\")\n    :ok Loaded\n"),
       {"main.tvn:14:3 S0007 command requires :model, :run, :ok, and :error"}},
      {"an inline term", update("  command 1\n    :model model\n    :run (fs.read \"a\")\n    :ok Loaded\n    :error Failed\n"),
       {"main.tvn:14:3 S0007 command requires :model, :run, :ok, and :error"}},
      {"a field twice", update("  command\n    :model model\n    :model model\n    :ok Loaded\n    :error Failed\n"),
       {"main.tvn:16:5 S0007 duplicate command field :model"}},
      {"an unknown field", update("  command\n    :state model\n    :run (fs.read \"a\")\n    :ok Loaded\n    :error Failed\n"),
       {"main.tvn:15:5 S0007 unknown command field :state"}},
      {"a field without a keyword", update("  command\n    \"x\" 1\n    :run (fs.read \"a\")\n    :ok Loaded\n    :error Failed\n"),
       {"main.tvn:15:5 S0007 command fields begin with :model, :run, :ok, or :error"}},
      {"a run that is no task", update("  command\n    :model model\n    :run \"a\"\n    :ok Loaded\n    :error Failed\n"),
       {"main.tvn:14:3 S0003 command :run must be a Task, got String"}},
      {"an ok of two parameters", kApp + "def two [a b]\n  a\ndef step [model message: Msg]\n" +
                                      "  command\n    :model model\n    :run (fs.read \"a\")\n    :ok two\n    :error Failed\n",
       {"main.tvn:16:3 S0003 command :ok must be a unary completion callback"}},
      {"an unknown ok", update("  command\n    :model model\n    :run (fs.read \"a\")\n    :ok (get model \"f\")\n    :error Failed\n"), {}},
      {"callbacks of different variants",
       "variant Other\n  Done text: String\n" +
           update("  command\n    :model model\n    :run (fs.read \"a\")\n    :ok Done\n    :error Failed\n"),
       {"main.tvn:16:3 S0003 command :ok and :error callbacks must return compatible events"}},
      {"a model of another type", update("  command\n    :model 1\n    :run (fs.read \"a\")\n    :ok Loaded\n    :error Failed\n"),
       {"main.tvn:14:3 S0003 command :model must be Dict, got Int"}},
      {"a command beside the model in branches",
       update("  if (= message Click)\n    model\n    command\n      :model model\n      :run (fs.read \"a\")\n      :ok Loaded\n      :error Failed\n"),
       {}},
  };
  expectChecks(cases);
}

TEST(Commands, EventsMustSuitUpdate) {
  // Both callbacks build Other, so they agree with each other and pass the check between :ok and
  // :error. What remains is whether update takes the event: its message is a Msg, so Other is
  // refused.
  const std::string other = "variant Other\n  Done text: String\n  Oops text: String\n";  // lines 1-3
  const CheckCase cases[] = {
      {"a completion event update does not take",
       other + update("  command\n    :model model\n    :run (fs.read \"a\")\n    :ok Done\n    :error Oops\n"),
       {"main.tvn:17:3 S0003 command completion event must be accepted by update, got main.tvn::Other"}},
      {"an unannotated message takes every event",
       other + update("  command\n    :model model\n    :run (fs.read \"a\")\n    :ok Done\n    :error Oops\n", "[model message]"),
       {}},
  };
  expectChecks(cases);
}

}  // namespace
}  // namespace tavrine::check::testing
