/*
 * Turns the argument list into an Options value and builds the help and version texts. A Parser
 * made for each call takes one word at a time and hands it to the long or the short branch; both
 * look the name up in one table and end in apply or usage_error. The branches share next_, through
 * which an option can consume the following word, and options_, whose action is also the stop
 * signal: once it is no longer run, the loops end.
 */
#include "app/options.h"

#include <array>
#include <optional>

#include "records/failure.h"
#include "screen/catalogue.h"

namespace quillory {
namespace {

enum class Option { help, version, quiet, directory };

struct OptionName {
  Option option;
  char short_name;  // '\0': none
  std::string_view long_name;
  bool takes_value;
};

// The long names start with different letters, so one letter is enough for each. A new "dry-run"
// would make "--d" ambiguous.
constexpr std::array<OptionName, 4> kOptions = {{
    {Option::help, 'h', "help", false},
    {Option::version, '\0', "version", false},
    {Option::quiet, 'q', "quiet", false},
    {Option::directory, 'C', "directory", true},
}};

constexpr std::string_view kSeeHelp = "; see \"quillory --help\"";

// The options whose long name starts with `prefix`; an exact match alone
// when there is one.
std::vector<const OptionName*> long_matches(std::string_view prefix) {
  std::vector<const OptionName*> found;
  // Every name starts with the empty string, so without this "--=x" would be called ambiguous
  // instead of unknown.
  if (prefix.empty()) return found;
  for (const OptionName& name : kOptions) {
    // Returning at once drops partial matches already found, so a name that is also the start of
    // another stays reachable.
    if (name.long_name == prefix) return {&name};
    if (name.long_name.starts_with(prefix)) found.push_back(&name);
  }
  return found;
}

const OptionName* short_match(char c) {
  for (const OptionName& name : kOptions) {
    if (name.short_name != '\0' && name.short_name == c) return &name;
  }
  return nullptr;
}

// Keeps a view of the arguments and a reference to the rules, so both must outlive it. It is good
// for one parse, since options_ is never reset.
class Parser {
 public:
  Parser(std::span<const std::string_view> arguments, const platform::CommandLineRules& rules)
      : arguments_(arguments), rules_(rules) {}

  Options parse() {
    bool options_ended = false;
    for (next_ = 0; next_ < arguments_.size() && !decided();) {
      // next_ moves on before the word is handled, so an option that needs a value finds it at
      // next_.
      const std::string_view argument = arguments_[next_++];
      // This must come before the operand check, which would refuse "/?" for lacking a dash. After
      // "--" both spellings are plain operands.
      if (!options_ended && rules_.question_mark_asks_for_help &&
          (argument == "/?" || argument == "-?")) {
        options_.action = Options::Action::help;
        break;
      }
      // A lone "-" has to be caught here: short_options starts at index 1 and would accept it
      // silently. An empty argument is refused here too.
      if (options_ended || argument == "-" || !argument.starts_with("-")) {
        return usage_error("unexpected argument " + quoted_path(argument));
      }
      if (argument == "--") {
        options_ended = true;
      } else if (argument.starts_with("--")) {
        long_option(argument);
      } else {
        short_options(argument);
      }
    }
    return options_;
  }

 private:
  bool decided() const { return options_.action != Options::Action::run; }

  // Replaces options_ as a whole, so a quiet flag or directory read earlier is lost. The option
  // methods ignore the returned copy and rely on the changed action to end the loop.
  Options usage_error(std::string message) {
    Options error;
    error.action = Options::Action::usage_error;
    error.error = std::move(message) + std::string(kSeeHelp);
    options_ = std::move(error);
    return options_;
  }

  void long_option(std::string_view argument) {
    const std::string_view body = argument.substr(2);
    // Only the first '=' splits: "directory=x=y" gives the value "x=y". Without one, substr takes
    // the whole body as the name.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::vector<const OptionName*> found = long_matches(name);
    if (found.empty()) {
      usage_error("unknown option " + quoted_path(argument));
      return;
    }
    if (found.size() > 1) {
      usage_error("ambiguous option " + quoted_path(argument));
      return;
    }
    const OptionName& option = *found.front();
    // Messages give the full name even when a prefix was typed: "--dir" is reported as
    // "--directory".
    const std::string shown = "--" + std::string(option.long_name);
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos) {
      if (!option.takes_value) {
        usage_error("option " + quoted_path(shown) + " takes no value");
        return;
      }
      value = body.substr(equals + 1);
    } else if (option.takes_value) {
      if (next_ == arguments_.size()) {
        usage_error("option " + quoted_path(shown) + " needs a directory");
        return;
      }
      value = arguments_[next_++];
    }
    apply(option.option, value);
  }

  void short_options(std::string_view argument) {
    for (std::size_t i = 1; i < argument.size() && !decided(); ++i) {
      const OptionName* option = short_match(argument[i]);
      if (option == nullptr) {
        usage_error("unknown option " + quoted_path(std::string("-") + argument[i]));
        return;
      }
      if (!option->takes_value) {
        apply(option->option, std::nullopt);
        continue;
      }
      // In "-qCDIR", q is applied at index 1, then C at index 2 takes "DIR" from index 3. The
      // return below keeps those letters from being read as options.
      if (i + 1 < argument.size()) {
        apply(option->option, argument.substr(i + 1));
      } else if (next_ < arguments_.size()) {
        apply(option->option, arguments_[next_++]);
      } else {
        usage_error("option " + quoted_path(std::string("-") + argument[i]) + " needs a directory");
      }
      return;
    }
  }

  void apply(Option option, std::optional<std::string_view> value) {
    switch (option) {
      case Option::help:
        options_.action = Options::Action::help;
        break;
      case Option::version:
        options_.action = Options::Action::version;
        break;
      case Option::quiet:
        options_.quiet = true;
        break;
      case Option::directory:
        // Both callers pass a value whenever the table says takes_value, so this dereference
        // depends on that flag staying true for directory.
        directory(*value);
        break;
    }
  }

  void directory(std::string_view value) {
    // With the rule off, a quote counts as not found and stays in the name.
    const std::size_t quote =
        rules_.backslash_keeps_quote ? value.find('"') : std::string_view::npos;
    if (quote == std::string_view::npos) {
      options_.directories.emplace_back(value);
    } else if (quote + 1 == value.size()) {
      // "C:\My BBS\" arrived as C:\My BBS": the quote goes. Only a drive's
      // root keeps the backslash typed before it: "C:\" arrives as C:",
      // and C: alone is that drive's current directory, not its root.
      std::string directory(value.substr(0, quote));
      if (directory.size() == 2 && directory[1] == ':') directory += '\\';
      options_.directories.push_back(std::move(directory));
    } else {
      // "C:\My BBS\" -q arrived as one argument, C:\My BBS" -q.
      usage_error("the directory " + quoted_path(value) +
                  " holds a double quote, kept by the backslash before it: leave out the last "
                  "backslash before the closing quote (-C \"C:\\My BBS\")");
    }
  }

  std::span<const std::string_view> arguments_;
  const platform::CommandLineRules& rules_;
  std::size_t next_ = 0;
  Options options_;
};

}  // namespace

Options parse_options(std::span<const std::string_view> arguments,
                      const platform::CommandLineRules& rules) {
  return Parser(arguments, rules).parse();
}

// The last line has 20 columns besides `manual`, which must therefore fit in 60 to keep within 80.
std::string usage_text(std::string_view manual) {
  return "Usage: quillory [-q] [-C DIR]\n"
         "Write the board's top-60 download bulletins, as quillory.cfg in the current\n"
         "directory (or in DIR) says.\n"
         "\n"
         "  -C, --directory=DIR  change to DIR before anything else\n"
         "  -q, --quiet          write nothing on standard output; a failure still gives\n"
         "                       its one line on standard error\n"
         "  -h, --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong\n"
         "arguments. More in " +
         std::string(manual) + ".\n";
}

std::string version_text() {
  std::string text = "quillory ";
  text += kVersion;
  text += "\n";
  text += kCopyrightLine;
  text += "\n";
  return text;
}

}  // namespace quillory
