// `tavrine render`: a desktop or terminal application's first screen as one
// HTML document, on standard output or in a file, and what a browser makes
// of it with scripts on.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "appvm/view_program.h"
#include "bytecode/codec.h"
#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "release/release.h"

namespace tavrine::testing {
namespace {

using namespace appvm::testing;

// Both the check for PIL and the measuring script run through this absolute path, so the
// interpreter that passed the check is the one that runs the script, whatever PATH says.
const char* const kPython = "/usr/bin/python3";

// Program texts that would become markup or script if written unescaped.
const std::string kTitlePayload = "\"><img src=x onerror=\"document.title='pwned'\">";
// Run as script, this would set the page title to "pwned", which is the trace the Chromium test
// looks for.
const std::string kTextPayload = "Hello <script>document.title='pwned'</script>";

// Built by hand, so the render tests can run without the compiler. The three strings cover three
// positions: plain text, an attribute value that tries to end its quote, and text that tries to
// close the enclosing div and empty the body. The ampersand in the name checks that the title is
// escaped as well.
bytecode::Module guiApp() {
  return appModule(V("main", {{"class", S("app")}},
                     {V("h1", {}, {S(kTextPayload)}),
                      V("button", {{"on-click", S("go")}, {"title", S(kTitlePayload)}}, {S("Go")}),
                      V("p", {}, {S("</div><script>document.body.innerHTML=''</script>")})}),
                   "Counter & Co", "gui");
}

// Fills all ten rows of a 40 by 10 screen, even rows green and odd rows gray. Each row carries a
// tag, an entity that is already written out and a raw escape byte, so a renderer that skips
// escaping, or leaves entities alone, is caught.
bytecode::Module tuiApp() {
  std::vector<Node> draws;
  for (int y = 0; y < 10; ++y) draws.push_back(Text(0, y, y % 2 ? "gray" : "green", "row <b>&amp; \x1b[2J"));
  return appModule(Terminal(40, 10, draws), "Term", "tui");
}

// Applications written in source, compiled by `render` itself: payloads in
// the model, keyed items, handlers and a link.
const std::string kGuiSource =
    "app Shop\n"
    "  gui\n"
    "    model\n"
    "      :items [\"<b>a</b>\" \"x\\\" onclick=\\\"document.title='pwned'\"]\n"
    "      :title \"</title><script>document.title='pwned'</script>\"\n"
    "    update step\n"
    "    view show\n"
    "def step [model message]\n"
    "  model\n"
    "def show [model]\n"
    "  main :class \"shop\"\n"
    "    h1 (get model \"title\")\n"
    "    ul\n"
    "      for x in (get model \"items\") :key x\n"
    "        li :title x\n"
    "          button :on-click \"pick\"\n"
    "            span x\n"
    "    a :href LINK\n"
    "      span \"link\"\n";

// Puts the link, in quotes, where the first upper-case LINK stands; the lower-case "link" further
// down does not match. The text goes into a string literal of the source as it is, so a double
// quote in it would end that literal.
std::string guiSource(const std::string& link) {
  std::string s = kGuiSource;
  return s.replace(s.find("LINK"), 4, "\"" + link + "\"");
}

// The C++ literal puts a real escape byte into the source, but the tab arrives as a backslash and
// a t for the compiler to turn into a tab. The text thus holds two control characters, one from
// each route.
const std::string kTuiSource =
    "app Term\n"
    "  tui\n"
    "    model\n"
    "      :last \"<x>\x1b[2J\\t\"\n"
    "    update step\n"
    "    view show\n"
    "def step [model event]\n"
    "  assoc model \"last\" event\n"
    "def show [model]\n"
    "  terminal 12 3\n"
    "    text 0 0 (get model \"last\") \"white\"\n"
    "    cursor 1 1\n";

// Returns the path so that a call can stand inside an argument list. If encoding fails, the
// failure is recorded, an empty file is written and the caller goes on.
std::string writeModule(const ScratchDirectory& dir, const std::string& name, const bytecode::Module& m) {
  auto bytes = bytecode::Encode(m);
  // EXPECT is needed here, as the fatal ASSERT macros work only in functions that return void.
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
  dir.write(name, bytes ? *bytes : "");
  return dir.path(name);
}

TEST(Render, WritesTheDocumentToStandardOutput) {
  ScratchDirectory dir;
  auto r = runTavrine({"render", writeModule(dir, "gui.tvnc", guiApp())});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Counter &amp; Co</title>"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("</div></body></html>\n")) << "written exactly as produced";
  // Quotes are escaped in text too, so the single quotes come out as &#39; and not as they were
  // typed.
  EXPECT_NE(r.out.find("<h1>Hello &lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;</h1>"), std::string::npos);
  // The handler shows up as data attributes with a generated name; vm-1 belongs to the only
  // handler in this view.
  EXPECT_NE(r.out.find(R"(data-tavrine-on-click="vm-1" data-tavrine-kind-click="message")"), std::string::npos);

  auto t = runTavrine({"render", writeModule(dir, "tui.tvnc", tuiApp())});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("data-tavrine-surface=\"tui\"><pre class=\"tavrine-terminal\" data-tavrine-height=\"10\""),
            std::string::npos);
  // The ampersand of an entity in the text is escaped again, so &amp; becomes &amp;amp; and a
  // browser shows the five characters the program wrote. Only the escape byte is replaced; the [2J
  // after it stays as ordinary text.
  EXPECT_NE(t.out.find("row &lt;b&gt;&amp;amp; \uFFFD[2J"), std::string::npos) << "the escape is painted as U+FFFD";
  EXPECT_EQ(t.out.find('\x1b'), std::string::npos);
}

TEST(Render, WritesAFileAndRefusesWhatItCannotRender) {
  ScratchDirectory dir;
  std::string gui = writeModule(dir, "gui.tvnc", guiApp());
  std::string out = dir.path("page.html");
  auto r = runTavrine({"render", gui, "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // With -o the document goes to the file alone.
  EXPECT_EQ(r.out, "");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps just the permission bits: the owner may
  // write, everyone may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::ifstream f(out);
  std::string written((std::istreambuf_iterator<char>(f)), {});
  // Compared with a second run on standard output, which also requires two runs on one module to
  // give the same bytes.
  EXPECT_EQ(written, runTavrine({"render", gui}).out);

  const std::string usage = "usage: tavrine render FILE|DIRECTORY [-o OUTPUT]";
  // In order: -o without a value, an output named without -o, an unknown option, and one argument
  // too many. Each must give the usage line and status 1.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"render", gui, "-o"}, {"render", gui, "out.html"}, {"render", gui, "-x", "y"}, {"render", gui, "-o", "a", "b"}}) {
    auto u = runTavrine(args);
    EXPECT_EQ(u.status, 1) << args.size();
    EXPECT_NE(u.err.find(usage), std::string::npos) << u.err;
  }

  // The desktop module is turned into a command-line one by changing its surface, setting Main and
  // clearing the three view entry points. It must still encode, so that the refusal comes from
  // render and not from writeModule.
  bytecode::Module cli = guiApp();
  cli.Application->Surface = "cli";
  cli.Application->Main = 1;
  cli.Application->Init = 0;
  cli.Application->Update = 0;
  cli.Application->View = 0;
  auto c = runTavrine({"render", writeModule(dir, "cli.tvnc", cli)});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("render requires a gui or tui application"), std::string::npos) << c.err;

  // This directory holds source but no manifest. The error must name the manifest, which shows
  // that a directory argument is taken as a release.
  dir.write("loose/main.tvn", "app Loose\n");
  auto loose = runTavrine({"render", dir.path("loose")});
  EXPECT_EQ(loose.status, 1);
  EXPECT_NE(loose.err.find(release::kManifestFile), std::string::npos) << loose.err;

  auto missing = runTavrine({"render", dir.path("none.tvnc")});
  EXPECT_EQ(missing.status, 1);
  // Missing parent directories are not created; the error gives the path and the system's reason.
  auto bad = runTavrine({"render", gui, "-o", dir.path("no/such/dir/page.html")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("write " + dir.path("no/such/dir/page.html") + ": No such file or directory"),
            std::string::npos)
      << bad.err;
}

TEST(Render, ReleaseDirectories) {
  ScratchDirectory dir;
  auto bytes = bytecode::Encode(tuiApp());
  ASSERT_TRUE(bytes);
  // This release is made through the library, the next one through the command, so both ways of
  // making one are rendered.
  ASSERT_TRUE(release::Create(dir.path("app.release"), *bytes));
  auto r = runTavrine({"render", dir.path("app.release")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<title>Term</title>"), std::string::npos);

  // A release made from source by the command renders as its source does.
  dir.write("src/main.tvn", kTuiSource);
  ASSERT_EQ(runTavrine({"release", "create", dir.path("src/main.tvn"), "-o", dir.path("term.release")}).status, 0);
  auto released = runTavrine({"render", dir.path("term.release")});
  ASSERT_EQ(released.status, 0) << released.err;
  // The whole documents are compared, so anything the release step lost or changed would show
  // here.
  EXPECT_EQ(released.out, runTavrine({"render", dir.path("src/main.tvn")}).out);
  // A tampered artifact fails verification.
  dir.write("term.release/application.tvnc", "tampered");
  auto tampered = runTavrine({"render", dir.path("term.release")});
  EXPECT_EQ(tampered.status, 1);
  // Verification has to come before output: no part of a document may appear for a release that
  // fails it.
  EXPECT_EQ(tampered.out, "");
}

TEST(Render, WriteFailuresAreErrors) {
  ScratchDirectory dir;
  std::string gui = writeModule(dir, "gui.tvnc", guiApp());
  // On Linux /dev/full can be opened, but every write to it fails with "no space left", so a full
  // disk is tested without filling one.
  auto full = runTavrine({"render", gui, "-o", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("write /dev/full: No space left on device"), std::string::npos) << full.err;
  // Standard output on a full disk, and on a pipe nobody reads.
  auto stdoutFull = runTavrineRedirected({"render", gui}, "/dev/null", "/dev/full");
  EXPECT_EQ(stdoutFull.status, 1);
  // Compared whole and in lower case, unlike the system's wording in the file case above.
  EXPECT_EQ(stdoutFull.err, "write stdout: no space left on device\n");
  // An empty output path gives the command a pipe whose reading end is already closed. The helper
  // also restores the default SIGPIPE action, under which a plain write would kill the command and
  // give status -1; a status of 1 shows that the command reports the error itself.
  auto closed = runTavrineRedirected({"render", gui}, "/dev/null", "");
  EXPECT_EQ(closed.status, 1) << "a closed pipe is not a success";
  EXPECT_EQ(closed.err, "write stdout: broken pipe\n");
}

TEST(Render, CompilesSourceApplications) {
  ScratchDirectory dir;
  // The ampersand and angle brackets are allowed in the link but must be escaped in the href, as
  // the last fragment below expects.
  dir.write("shop/main.tvn", guiSource("https://example.com/?a=1&b=<2>"));
  auto gui = runTavrine({"render", dir.path("shop/main.tvn")});
  ASSERT_EQ(gui.status, 0) << gui.err;
  EXPECT_NE(gui.out.find("<title>Shop</title>"), std::string::npos) << gui.out;
  // Each item's text appears as key, title and span text, and must be escaped in all three. In the
  // second item the double quote becomes &#34;, so the title runs on to its real closing quote.
  // The handlers are numbered in document order: vm-1 for the first button, vm-2 for the second.
  for (const char* fragment : {
           "<h1>&lt;/title&gt;&lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;</h1>",
           "<li data-tavrine-key=\"&lt;b&gt;a&lt;/b&gt;\" title=\"&lt;b&gt;a&lt;/b&gt;\"><button "
           "data-tavrine-on-click=\"vm-1\" data-tavrine-kind-click=\"message\"><span>&lt;b&gt;a&lt;/b&gt;</span>",
           "title=\"x&#34; onclick=&#34;document.title=&#39;pwned&#39;\"><button data-tavrine-on-click=\"vm-2\"",
           "<a href=\"https://example.com/?a=1&amp;b=&lt;2&gt;\"><span>link</span></a>",
       })
    EXPECT_NE(gui.out.find(fragment), std::string::npos) << fragment << "\n" << gui.out;

  // The same program with only the link changed, so the refusal can come from nothing but the
  // URL's scheme.
  dir.write("bad/main.tvn", guiSource("javascript:document.title='pwned'"));
  auto bad = runTavrine({"render", dir.path("bad/main.tvn")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("view property :href must be a relative, HTTP, HTTPS, mailto, or about:blank URL"),
            std::string::npos)
      << bad.err;

  dir.write("term/main.tvn", kTuiSource);
  auto tui = runTavrine({"render", dir.path("term/main.tvn")});
  ASSERT_EQ(tui.status, 0) << tui.err;
  // Height 3 and width 12 come from "terminal 12 3" in the source, which gives the width first.
  EXPECT_NE(tui.out.find("data-tavrine-height=\"3\" data-tavrine-terminal=\"true\" data-tavrine-width=\"12\""),
            std::string::npos)
      << tui.out;
  // The row is padded to the terminal's width: <x> is 3 cells, the escape 1, [2J 3 and the tab 1,
  // which makes 8, so 4 spaces fill it to 12.
  EXPECT_NE(tui.out.find(">&lt;x&gt;\uFFFD[2J\uFFFD    </span>"), std::string::npos) << tui.out;
  EXPECT_EQ(tui.out.find('\x1b'), std::string::npos);

  // A styles block becomes CSS scoped to the application; a style value
  // that would close its declaration is refused.
  const std::string styled =
      "app Styled\n  gui\n    model\n      :bg BG\n    update step\n    view show\n"
      "def step [model message]\n  model\n"
      "def show [model]\n  div :class \"card\" :style (assoc (dict) \"color\" (get model \"bg\"))\n"
      "    styles\n      style card\n        padding 4\n        on-hover\n          background navy\n"
      "    p \"hi\"\n";
  // Replaces the upper-case BG only; the lower-case bg names around it stay. The caller passes the
  // quotes too, since the value is pasted in as source text.
  auto withBackground = [&](const std::string& bg) {
    std::string s = styled;
    return s.replace(s.find("BG"), 2, bg);
  };
  dir.write("styled/main.tvn", withBackground("\"navy\""));
  auto css = runTavrine({"render", dir.path("styled/main.tvn")});
  ASSERT_EQ(css.status, 0) << css.err;
  const std::string scoped = "<div class=\"card\" data-tavrine-scope=\"";
  // The scope name is generated, so the test reads it from the output and then requires the same
  // name in the stylesheet's selector.
  size_t scopeAt = css.out.find(scoped + "tvn-");
  ASSERT_NE(scopeAt, std::string::npos) << css.out;
  // Steps past the attribute's opening quote but not past "tvn-", so the name cut out up to the
  // next quote keeps its prefix.
  scopeAt += scoped.size();
  std::string scope = css.out.substr(scopeAt, css.out.find('"', scopeAt) - scopeAt);
  // The :style value lands in the element's own style attribute, while the styles block becomes a
  // style element inside the div.
  EXPECT_NE(css.out.find("style=\"color:navy;\"><style>:where([data-tavrine-scope=\"" + scope + "\"]).card,"),
            std::string::npos)
      << css.out;
  // on-hover turns into a :hover rule, and background is written as background-color.
  EXPECT_NE(css.out.find(".card:hover{background-color:navy;}</style><p>hi</p>"), std::string::npos) << css.out;
  dir.write("unstyled/main.tvn", withBackground("\"red;\\}</style><script>x</script>\""));
  auto delimiter = runTavrine({"render", dir.path("unstyled/main.tvn")});
  EXPECT_EQ(delimiter.status, 1);
  // The whole error output is compared, so nothing else may be printed with it.
  EXPECT_EQ(delimiter.err, ":style property \"color\" contains a forbidden CSS delimiter\n");

  dir.write("tool/main.tvn",
            "use \"std/cli.tvn\"\napp Tool\n  cli\n    main run\ndef run [args: Vector[String]]\n  cli.success \"\"\n");
  // A command-line application compiled from source must meet the same refusal as the hand-built
  // module in the earlier test.
  auto cli = runTavrine({"render", dir.path("tool/main.tvn")});
  EXPECT_EQ(cli.status, 1);
  EXPECT_NE(cli.err.find("render requires a gui or tui application"), std::string::npos) << cli.err;

  dir.write("broken/main.tvn", "app Broken\n  gui\n    view nothing\n");
  auto broken = runTavrine({"render", dir.path("broken/main.tvn")});
  EXPECT_EQ(broken.status, 1);
  // The position starts with the bare file name, without the scratch directory's path.
  EXPECT_TRUE(broken.err.starts_with("main.tvn:")) << "a compile error, placed: " << broken.err;
  EXPECT_EQ(broken.out, "");
}

// The shell's command -v exits with 0 only when it finds the program on PATH.
bool haveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// Returns what the shell command prints. Its exit status is dropped and a failed start gives an
// empty string, so callers must judge by the text or by the files it leaves.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::string chromium(const ScratchDirectory& dir, const std::string& flags, const std::string& page) {
  return run("chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
             "--disable-extensions --no-first-run --user-data-dir=" +
             dir.path("profile") + " " + flags + " file://" + page + " 2>/dev/null");
}

TEST(Render, ChromiumShowsTheDocumentWithoutRunningItsText) {
  if (!haveChromium()) GTEST_SKIP() << "chromium is not installed";
  ScratchDirectory dir;
  std::string page = dir.path("gui.html");
  ASSERT_EQ(runTavrine({"render", writeModule(dir, "gui.tvnc", guiApp()), "-o", page}).status, 0);
  // The dump is the page as the browser parsed it, written out again, so it shows what the markup
  // became and not just what render wrote.
  std::string dom = chromium(dir, "--dump-dom", page);
  ASSERT_NE(dom.find("<html>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>Counter &amp; Co</title>"), std::string::npos) << "no payload changed the title: " << dom;
  EXPECT_EQ(dom.find("pwned</title>"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  // The browser writes single quotes plainly where render wrote &#39;, so this text differs from
  // the one expected on standard output.
  EXPECT_NE(dom.find("<h1>Hello &lt;script&gt;document.title='pwned'&lt;/script&gt;</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<p>&lt;/div&gt;&lt;script&gt;document.body.innerHTML=''&lt;/script&gt;</p>"), std::string::npos)
      << dom;
  EXPECT_NE(dom.find("data-tavrine-on-click=\"vm-1\""), std::string::npos);

  // An application compiled from source, its payloads in the model.
  dir.write("shop/main.tvn", guiSource("https://example.com/"));
  std::string shop = dir.path("shop.html");
  ASSERT_EQ(runTavrine({"render", dir.path("shop/main.tvn"), "-o", shop}).status, 0);
  dom = chromium(dir, "--dump-dom", shop);
  EXPECT_NE(dom.find("<title>Shop</title>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<b>"), std::string::npos) << dom;
  // The payload stays in its key, title and text, and makes no attribute.
  EXPECT_NE(dom.find("title=\"x&quot; onclick=&quot;document.title='pwned'\""), std::string::npos) << dom;
  // In text the browser leaves double quotes as they are; in the attribute above it writes them as
  // &quot;.
  EXPECT_NE(dom.find("<span>x\" onclick=\"document.title='pwned'</span>"), std::string::npos) << dom;
  size_t onclicks = 0;
  for (size_t at = dom.find("onclick"); at != std::string::npos; at = dom.find("onclick", at + 1)) ++onclicks;
  // The search does not match on-click with its hyphen, so the handler attributes are not counted.
  // A fourth match would mean that the payload had become an attribute.
  EXPECT_EQ(onclicks, 3u) << "its key, its title and its text: " << dom;
  size_t items = 0;
  for (size_t at = dom.find("<li "); at != std::string::npos; at = dom.find("<li ", at + 1)) ++items;
  EXPECT_EQ(items, 2u) << dom;
  EXPECT_NE(dom.find("<span>&lt;b&gt;a&lt;/b&gt;</span>"), std::string::npos) << dom;
}

TEST(Render, ChromiumScreenshots) {
  if (!haveChromium()) GTEST_SKIP() << "chromium is not installed";
  // The script needs the imaging module, so the test is skipped where it cannot be imported.
  if (std::system((std::string(kPython) + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "python3-pil is not installed for " << kPython;
  ScratchDirectory dir;
  std::string gui = dir.path("gui.html"), tui = dir.path("tui.html");
  ASSERT_EQ(runTavrine({"render", writeModule(dir, "gui.tvnc", guiApp()), "-o", gui}).status, 0);
  ASSERT_EQ(runTavrine({"render", writeModule(dir, "tui.tvnc", tuiApp()), "-o", tui}).status, 0);
  // The picture is written to a file, so the returned text is ignored; a failed screenshot shows
  // up when the script cannot open it.
  chromium(dir, "--window-size=640,480 --screenshot=" + dir.path("gui.png"), gui);
  chromium(dir, "--window-size=640,480 --screenshot=" + dir.path("tui.png"), tui);
  // Size, distinct colours, and the mean brightness of the top-left region
  // where the document starts (the terminal's cells are black).
  std::string script =
      "import sys; from PIL import Image, ImageStat\n"
      "for p in sys.argv[1:]:\n"
      "  im = Image.open(p).convert('L')\n"
      "  region = im.crop((12, 12, 200, 100))\n"
      "  print(im.size[0], im.size[1], len(im.getcolors(65536) or []), int(ImageStat.Stat(region).mean[0]))\n";
  // The script turns each picture to gray first, so its colour count is a count of gray levels.
  // The measured region is 188 by 88 pixels and starts 12 pixels in from the corner.
  dir.write("shot.py", script);
  std::string report = run(std::string(kPython) + " " + dir.path("shot.py") + " " + dir.path("gui.png") + " " +
                           dir.path("tui.png"));
  int gw = 0, gh = 0, gcolors = 0, gmean = 0, tw = 0, th = 0, tcolors = 0, tmean = 0;
  // Each picture gives one line of four numbers, in argument order, and the spaces in the format
  // also match the line break. Fewer than 8 numbers means that a picture or the script failed.
  ASSERT_EQ(std::sscanf(report.c_str(), "%d %d %d %d %d %d %d %d", &gw, &gh, &gcolors, &gmean, &tw, &th, &tcolors, &tmean),
            8)
      << report;
  EXPECT_EQ(gw, 640);
  EXPECT_EQ(gh, 480);
  EXPECT_EQ(tw, 640);
  EXPECT_EQ(th, 480);
  EXPECT_GT(gcolors, 2) << "the desktop page is not blank";
  // Brightness runs from 0 for black to 255 for white. The wide gap between the two limits, above
  // 150 here and below 80 for the terminal, leaves room for differences in fonts.
  EXPECT_GT(gmean, 150) << "the desktop page is light";
  EXPECT_GT(tcolors, 2) << "the terminal page shows its glyphs";
  EXPECT_LT(tmean, 80) << "the terminal page is as dark as its cells";
}

}  // namespace
}  // namespace tavrine::testing
