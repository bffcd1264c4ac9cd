// The command line: what the program is asked to do, read from its
// arguments. Pure code: nothing here reads, writes or changes anything.
//
// The options behave as the usual getopt_long parsing leads a user to
// expect, from a table of our own that every system shares:
//   -h, --help            the usage text
//       --version         the version and copyright lines
//   -q, --quiet           nothing on standard output
//   -C DIR, --directory DIR, --directory=DIR
//                         change to DIR before anything else
// Short options bundle ("-qC DIR", "-qCDIR"; an option that takes a value
// takes the rest of its word, or else the next argument, whatever it looks
// like). A long option may be shortened to any unambiguous prefix ("--dir",
// "--q"). "--" ends the options. The program takes no operands, so any
// other argument ("-" and "/?" included) is a usage error.
//
// Where the system's command line has rules of its own
// (platform::CommandLineRules), they are followed too: on Windows "/?" and
// "-?" ask for the help, and a directory whose closing quote the C runtime
// kept, as it does after a backslash ("C:\BBS\" arrives as C:\BBS"), has
// that quote dropped (a drive's root, C:", becomes C:\); one with more after
// that quote (the rest of the command line ran into it) is a usage error.
//
// Arguments are read from left to right and the first --help, --version or
// usage error decides at once: what follows it is not looked at, as with a
// program that acts on each option when getopt_long hands it over.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace quillory {

struct Options {
  enum class Action {
    run,          // the nightly run
    help,         // print usage_text() and exit 0
    version,      // print version_text() and exit 0
    usage_error,  // print "quillory: " + error and exit 2
  };
  Action action = Action::run;
  bool quiet = false;
  // Each -C in the order given; each is relative to the one before, as
  // "make -C a -C b" works in a/b.
  std::vector<std::string> directories;
  // For usage_error: the one-line message without the "quillory: " prefix,
  // naming the argument and pointing to --help.
  std::string error;
};

// Reads the arguments after the program's name.
Options parse_options(std::span<const std::string_view> arguments,
                      const platform::CommandLineRules& rules = {});

// The text --help prints, lines ended by LF, none wider than 80 columns,
// pointing to the manual where `manual` says.
std::string usage_text(std::string_view manual = "\"man quillory\"");

// The text --version prints: "quillory <version>" and the copyright line.
std::string version_text();

}  // namespace quillory
