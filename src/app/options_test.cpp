#include "app/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/version_texts.h"

namespace quillory {
namespace {

using Action = Options::Action;

Options parse(std::vector<std::string_view> arguments) { return parse_options(arguments); }

TEST(OptionsTest, ArgumentsGiveTheirActionQuietAndDirectories) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    bool quiet;
    std::vector<std::string> directories;
  };
  const Case cases[] = {
      {{}, Action::run, false, {}},
      {{"-q"}, Action::run, true, {}},
      {{"--quiet"}, Action::run, true, {}},
      {{"-C", "/srv/bbs"}, Action::run, false, {"/srv/bbs"}},
      {{"-C/srv/bbs"}, Action::run, false, {"/srv/bbs"}},
      {{"--directory", "/srv/bbs"}, Action::run, false, {"/srv/bbs"}},
      {{"--directory=/srv/bbs"}, Action::run, false, {"/srv/bbs"}},
      // The value is taken as it is, whatever it looks like.
      {{"--directory="}, Action::run, false, {""}},
      {{"-C", ""}, Action::run, false, {""}},
      {{"-C", "-q"}, Action::run, false, {"-q"}},
      {{"-C", "a b "}, Action::run, false, {"a b "}},
      {{"--directory=x=y"}, Action::run, false, {"x=y"}},
      // Bundled short options; -C takes the rest of its word.
      {{"-qC", "/srv/bbs"}, Action::run, true, {"/srv/bbs"}},
      {{"-qC/srv/bbs"}, Action::run, true, {"/srv/bbs"}},
      {{"-Cq"}, Action::run, false, {"q"}},
      {{"-qq"}, Action::run, true, {}},
      // Unambiguous prefixes of long options.
      {{"--dir", "board"}, Action::run, false, {"board"}},
      {{"--d=board"}, Action::run, false, {"board"}},
      {{"--q"}, Action::run, true, {}},
      {{"--he"}, Action::help, false, {}},
      {{"--vers"}, Action::version, false, {}},
      // Every -C in order.
      {{"-C", "a", "--directory=b"}, Action::run, false, {"a", "b"}},
      {{"-C", "board", "-q"}, Action::run, true, {"board"}},
      // "--" ends the options; nothing needs to follow it.
      {{"-q", "--"}, Action::run, true, {}},
      {{"-h"}, Action::help, false, {}},
      {{"--help"}, Action::help, false, {}},
      {{"--version"}, Action::version, false, {}},
      // The first --help or --version decides; what follows is not read.
      {{"--help", "--version"}, Action::help, false, {}},
      {{"--version", "-h"}, Action::version, false, {}},
      {{"-qh", "extra", "-V"}, Action::help, true, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "[" + std::string(a) + "] ";
    SCOPED_TRACE(shown);
    const Options options = parse(c.arguments);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.directories, c.directories);
  }
}

TEST(OptionsTest, WrongArgumentsNameTheArgumentAndPointToHelp) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"-V"}, "unknown option \"-V\""},
      {{"/?"}, "unexpected argument \"/?\""},
      {{"-?"}, "unknown option \"-?\""},
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--frob=1"}, "unknown option \"--frob=1\""},
      {{"--=x"}, "unknown option \"--=x\""},
      {{"--helpme"}, "unknown option \"--helpme\""},
      {{"-qV"}, "unknown option \"-V\""},
      {{"board"}, "unexpected argument \"board\""},
      {{"-"}, "unexpected argument \"-\""},
      {{""}, "unexpected argument \"\""},
      {{"--", "-q"}, "unexpected argument \"-q\""},
      {{"-C"}, "option \"-C\" needs a directory"},
      {{"-qC"}, "option \"-C\" needs a directory"},
      {{"--directory"}, "option \"--directory\" needs a directory"},
      {{"--dir"}, "option \"--directory\" needs a directory"},
      {{"--help=yes"}, "option \"--help\" takes no value"},
      {{"--quiet="}, "option \"--quiet\" takes no value"},
      // The first error decides, even before a --help.
      {{"-V", "--help"}, "unknown option \"-V\""},
      {{"-C", "board", "extra"}, "unexpected argument \"extra\""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "[" + std::string(a) + "] ";
    SCOPED_TRACE(shown);
    const Options options = parse(c.arguments);
    EXPECT_EQ(options.action, Action::usage_error);
    EXPECT_EQ(options.error, c.error + "; see \"quillory --help\"");
    // Nothing of a half-read command line is kept.
    EXPECT_FALSE(options.quiet);
    EXPECT_TRUE(options.directories.empty());
  }
}

// Windows' rules: "/?" and "-?" are the help; a -C value whose closing
// quote the C runtime kept after a backslash has that quote dropped (a
// drive's root keeps its backslash), and
// one with more after that quote is refused with what to type instead.
// Without those rules (POSIX) the same arguments are the plain ones.
TEST(OptionsTest, WindowsCommandLineRulesTakeHelpAndMendCmdQuoting) {
  const platform::CommandLineRules windows{true, true, "quillory-manual.txt"};
  const std::string kQuoteAdvice =
      " holds a double quote, kept by the backslash before it: leave out the last backslash "
      "before the closing quote (-C \"C:\\My BBS\"); see \"quillory --help\"";
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    std::vector<std::string> directories;
    std::string error;
  };
  const Case cases[] = {
      {{"/?"}, Action::help, {}, ""},
      {{"-?"}, Action::help, {}, ""},
      {{"-q", "/?"}, Action::help, {}, ""},
      {{"--", "/?"},
       Action::usage_error,
       {},
       "unexpected argument \"/?\"; see \"quillory --help\""},
      // -C "C:\My BBS\" arrives as C:\My BBS", in every form of the option.
      {{"-C", "C:\\My BBS\""}, Action::run, {"C:\\My BBS"}, ""},
      // -C "C:\" arrives as C:", which would be the drive's current directory.
      {{"-C", "C:\""}, Action::run, {"C:\\"}, ""},
      {{"-qCC:\\BBS\""}, Action::run, {"C:\\BBS"}, ""},
      {{"--directory=C:\\My BBS\""}, Action::run, {"C:\\My BBS"}, ""},
      {{"-C", "C:\\My BBS"}, Action::run, {"C:\\My BBS"}, ""},
      // -C "C:\My BBS\" -q arrives as one argument.
      {{"-C", "C:\\My BBS\" -q"},
       Action::usage_error,
       {},
       "the directory \"C:\\My BBS\" -q\"" + kQuoteAdvice},
      {{"--dir", "a\"b\""}, Action::usage_error, {}, "the directory \"a\"b\"\"" + kQuoteAdvice},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "[" + std::string(a) + "] ";
    SCOPED_TRACE(shown);
    const Options options = parse_options(c.arguments, windows);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.directories, c.directories);
    EXPECT_EQ(options.error, c.error);
  }
  // POSIX takes a quote as part of a name.
  const std::vector<std::string_view> quoted = {"-C", "a\"b"};
  EXPECT_EQ(parse(quoted).directories, std::vector<std::string>{"a\"b"});
}

TEST(OptionsTest, UsageNamesTheManualWhereTheSystemKeepsIt) {
  EXPECT_NE(usage_text().find("More in \"man quillory\".\n"), std::string::npos);
  const std::string windows = usage_text("quillory-manual.txt, beside quillory.exe");
  EXPECT_NE(windows.find("More in quillory-manual.txt, beside quillory.exe.\n"), std::string::npos);
  EXPECT_EQ(windows.find("man quillory"), std::string::npos);
}

TEST(OptionsTest, UsageFitsEightyColumnsAndNamesEveryOption) {
  const std::string usage = usage_text();
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find_first_of("\t\r"), std::string::npos) << line;
  }
  for (const char* name : {"-C, --directory=DIR", "-q, --quiet", "-h, --help", "--version"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
}

TEST(OptionsTest, VersionIsTheProgramsNameNumberAndCopyright) {
  EXPECT_EQ(version_text(), "quillory " + testing::version() +
                                "\nCopyright (c) 2026 The Quillory Authors, MIT License\n");
}

}  // namespace
}  // namespace quillory
