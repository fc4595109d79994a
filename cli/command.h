// Subcommands of the lumreport command-line program. Each subcommand lives in
// its own cli/cmd_<name>.cpp and registers itself with LUM_CLI_COMMAND; main()
// dispatches on the first argument.
//
// A command receives its arguments after the command name and returns the
// process exit status: 0 success, 1 failure (message already printed on
// standard error), 2 usage error (throw UsageError to get the usage text).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lum::cli {

using Args = std::vector<std::string>;
using CommandFn = std::function<int(const Args& args)>;

struct Command {
  std::string name;   // "expr", "design", "dbf", "font", ...
  std::string usage;  // one or more lines, shown by --help
  CommandFn run;
};

// Thrown by a command for a malformed command line; main prints the message
// and the command's usage and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<Command>& Commands();

// A failure as the one line the program prints: "lumreport: " and the
// message, its line breaks joined with spaces (a message that already names
// the program is not prefixed again).
std::string ErrorLine(const std::exception& e);

struct Registrar {
  Registrar(std::string name, std::string usage, CommandFn fn) {
    Commands().push_back({std::move(name), std::move(usage), std::move(fn)});
  }
};

#define LUM_CLI_CONCAT2(a, b) a##b
#define LUM_CLI_CONCAT(a, b) LUM_CLI_CONCAT2(a, b)
#define LUM_CLI_COMMAND(name, usage, fn) \
  static ::lum::cli::Registrar LUM_CLI_CONCAT(lumCliRegistrar_, __LINE__)(name, usage, fn)

}  // namespace lum::cli
