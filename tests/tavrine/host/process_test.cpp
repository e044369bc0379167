// "proc.run" with `sh` scripts as children: exit codes, bounded output,
// the deadline, what a child inherits and how bare names are found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host_fixture.h"

namespace tavrine::host::testing {
namespace {

using namespace std::chrono_literals;

// Every test runs children in the fresh directory `root` through a HostCalls and mostly compares
// one printed answer: "= " and a map when the task succeeds, "! " and a message when it fails. A
// child that exits with a non-zero code still counts as a successful task, with the code in the
// map. `hostWith` fixes the environment and the time limit of a host, `sh` gives the whole printed
// answer of a script, and `out` gives its bare stdout. Scripts can leave files in `root` for the
// test to read back.
class Processes : public ::testing::Test {
 protected:
  HostCalls hostWith(std::vector<std::string> environment = {}, std::chrono::milliseconds limit = 30s) {
    HostOptions o = testOptions(std::move(environment));
    o.processTimeLimit = limit;
    return HostCalls(newNativeHost(root.path(), {}, nullptr, std::move(o)));
  }
  std::string sh(HostCalls& call, std::string script) {
    return call("proc.run", {S("sh"), V({S("-c"), S(std::move(script))})});
  }
  // The stdout of a script that must succeed.
  std::string out(HostCalls& call, std::string script) {
    // Calls the host directly, so the text comes back as raw bytes and not in the quoted, escaped
    // form that `sh` answers.
    auto r = call.host().RunTask("proc.run", {S("sh"), V({S("-c"), S(std::move(script))})});
    if (!r) return "! " + r.error().message;
    return std::string(value::asString(*value::asMap(*r)->find("stdout"))->text());
  }
  TempDir root;
};

TEST_F(Processes, ExitCodesAndOutputsAreAnswered) {
  HostCalls call = hostWith();
  EXPECT_EQ(sh(call, "echo out; echo err >&2; exit 3"),
            "= {:arguments [\"-c\" \"echo out; echo err >&2; exit 3\"] :exit-code 3 :program \"sh\" "
            ":stderr \"err\\n\" :stdout \"out\\n\"}");
  EXPECT_EQ(call("proc.run", {S("true"), V({})}),
            "= {:arguments [] :exit-code 0 :program \"true\" :stderr \"\" :stdout \"\"}");
  // `cat` meets end of file at once; with an open standard input it would wait until the deadline.
  EXPECT_EQ(out(call, "cat; echo done"), "done\n");  // standard input is empty
  // After `-c script`, `sh` takes "x" as $0, so "$@" holds only " a b " and "". printf repeats its
  // format for each, giving " a b |" and then "|": blanks and empty arguments survive unsplit.
  EXPECT_EQ(call("proc.run", {S("sh"), V({S("-c"), S("printf '%s|' \"$@\""), S("x"), S(" a b "), S("")})}),
            "= {:arguments [\"-c\" \"printf '%s|' \\\"$@\\\"\" \"x\" \" a b \" \"\"] :exit-code 0 :program \"sh\" "
            ":stderr \"\" :stdout \" a b ||\"}");
}

TEST_F(Processes, OutputIsBoundedAndMustBeText) {
  HostCalls call = hostWith();
  // 2097152 is 2 * 1024 * 1024, exactly the limit, so it must pass. `tr` turns the zero bytes into
  // letters to keep the output plain text.
  std::string exact = out(call, "head -c 2097152 /dev/zero | tr '\\0' a");
  EXPECT_EQ(exact.size(), 2097152u);
  EXPECT_EQ(sh(call, "head -c 2097153 /dev/zero | tr '\\0' a >&2"),
            "! process output exceeded the 2 MiB per-stream limit");
  // The overflow is reported in place of the exit code 1.
  EXPECT_EQ(sh(call, "head -c 2097153 /dev/zero | tr '\\0' a; exit 1"),
            "! process output exceeded the 2 MiB per-stream limit");
  // Octal 377 is the byte 0xFF, which never occurs in UTF-8.
  EXPECT_EQ(sh(call, "printf '\\377'"), "! process output is not valid UTF-8");
  EXPECT_EQ(sh(call, "printf '\\377' >&2; exit 4"), "! process output is not valid UTF-8");
}

TEST_F(Processes, TheDeadlineKillsTheWholeGroup) {
  HostCalls call = hostWith({}, 400ms);
  auto start = std::chrono::steady_clock::now();
  // The message says 30 seconds although this host stops at 400 ms: its wording does not follow
  // the configured limit.
  EXPECT_EQ(sh(call, "sleep 20"), "! process exceeded the 30 second time limit");
  // 3000000 bytes are past the output limit, yet the deadline is what gets reported.
  EXPECT_EQ(sh(call, "head -c 3000000 /dev/zero; sleep 20"), "! process exceeded the 30 second time limit");
  // A grandchild holding the pipes after its parent has gone.
  EXPECT_EQ(sh(call, "sleep 20 & echo $! > grandchild.pid; echo started"),
            "! process exceeded the 30 second time limit");
  // Three deadlines of 400 ms take about 1.2 s; 5 s leaves slack but is far below a single `sleep
  // 20`.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  pid_t grandchild = std::stoi(root.read("grandchild.pid"));
  bool gone = false;
  // Signal 0 delivers nothing and only asks whether the pid exists. A killed process keeps its pid
  // until it is reaped, so this polls for up to 100 * 20 ms = 2 s.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(grandchild, 0) != 0;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "grandchild " << grandchild << " outlived the deadline";
}

TEST_F(Processes, ChildrenInheritOnlyWhatTheyShould) {
  HostCalls call = hostWith({"TAVRINE_DATABASE_URL=postgres://user:secret@db/app", "FOO=bar"});
  std::string env = out(call, "env");
  EXPECT_EQ(env.find("TAVRINE_DATABASE_URL"), std::string::npos);
  EXPECT_NE(env.find("FOO=bar\n"), std::string::npos);

  // A descriptor of the command that is not marked close-on-exec.
  int leaked = ::fcntl(2, F_DUPFD, 20);
  // F_DUPFD picks the lowest free number from 20 up and leaves close-on-exec clear, so a plain
  // exec would hand it on.
  ASSERT_GE(leaked, 20);
  std::string fds = out(call, "ls /proc/$$/fd");
  ::close(leaked);
  EXPECT_EQ(fds, "0\n1\n2\n");

  // Its own process group, in the granted directory.
  std::string group = out(call, "echo $$; cut -d' ' -f5 /proc/$$/stat");
  // Field 5 of the stat line is the process group. The script prints the pid and then the group,
  // so equal halves mean that the shell leads its own group.
  size_t nl = group.find('\n');
  EXPECT_EQ(group.substr(0, nl + 1), group.substr(nl + 1));
  EXPECT_EQ(out(call, "pwd -P"), std::filesystem::canonical(root.path()).string() + "\n");

  // Default signal dispositions, whatever the command ignores.
  struct sigaction ignore = {}, saved;
  // An ignored signal stays ignored across exec, so without a reset in the child the script would
  // print "survived". Death by a signal is answered as exit code -1.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &saved);
  std::string killed = sh(call, "kill -USR1 $$; echo survived");
  ::sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(killed, "= {:arguments [\"-c\" \"kill -USR1 $$; echo survived\"] :exit-code -1 :program \"sh\" "
                    ":stderr \"\" :stdout \"\"}");
}

TEST_F(Processes, BareNamesComeOnlyFromAbsolutePathEntries) {
  root.write("planted", "#!/bin/sh\necho planted\n", 0755);
  HostCalls call = hostWith({});
  HostOptions o = testOptions();
  // The empty entry, "." and "bin" are all relative; the first two would conventionally find
  // "planted" in the child's directory.
  o.environment = Environment({"PATH=:.:bin:/usr/bin:/bin"});
  HostCalls relative(newNativeHost(root.path(), {}, nullptr, std::move(o)));
  EXPECT_EQ(relative("proc.run", {S("planted"), V({})}),
            "! exec: \"planted\": executable file not found in $PATH");
  // A name with a slash skips the PATH search and is resolved from the granted directory.
  EXPECT_EQ(relative("proc.run", {S("./planted"), V({})}),
            "= {:arguments [] :exit-code 0 :program \"./planted\" :stderr \"\" :stdout \"planted\\n\"}");
  EXPECT_EQ(call("proc.run", {S("no-such-program-here"), V({})}),
            "! exec: \"no-such-program-here\": executable file not found in $PATH");
  EXPECT_EQ(call("proc.run", {S("/nonexistent/tool"), V({})}),
            "! fork/exec /nonexistent/tool: No such file or directory");
  EXPECT_EQ(call("proc.run", {S(""), V({})}), "! exec: no command");
  // The explicit length 3 keeps the NUL and the "b"; built from the bare literal, the string would
  // end after "a".
  EXPECT_EQ(call("proc.run", {S("echo"), V({S(std::string("a\0b", 3))})}),
            "! process program and arguments cannot contain NUL");
  EXPECT_EQ(call("proc.run", {S(std::string("sh\0x", 4)), V({})}),
            "! process program and arguments cannot contain NUL");
}

}  // namespace
}  // namespace tavrine::host::testing
