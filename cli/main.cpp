// lumreport: the headless front end. Without arguments it runs the window's
// click sequence once in the current directory; with a subcommand it runs that.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "cli/command.h"
#include "platform/outputfile.h"

namespace lum::cli {
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}
std::string ErrorLine(const std::exception& e) {
  std::string line;
  for (char c : std::string(e.what())) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.rfind("lumreport: ", 0) != 0) line = "lumreport: " + line;
  return line;
}

}  // namespace lum::cli

namespace {

void PrintHelp(std::ostream& os) {
  os << "Usage: lumreport [COMMAND [ARGS...]]\n\n"
        "Without a command, runs the report of the current directory: reads data/test.dbf\n"
        "and data/test.json, uses the fonts under fonts/ and writes the PDF file.\n\n"
        "Options:\n  --help      show this text\n  --version   show the version\n";
  // Registration order follows the link order of the command files; the
  // listing is alphabetical.
  std::vector<const lum::cli::Command*> commands;
  for (const auto& c : lum::cli::Commands()) commands.push_back(&c);
  std::sort(commands.begin(), commands.end(),
            [](const auto* a, const auto* b) { return a->name < b->name; });
  if (!commands.empty()) os << "\nCommands (lumreport COMMAND --help shows one):\n";
  for (const auto* c : commands) os << c->usage << "\n";
}

void PrintCommandHelp(const lum::cli::Command& c, std::ostream& os) {
  os << "Usage: lumreport " << c.name << " ...\n" << c.usage << "\n";
}

int RunDefault() {
  lum::app::RunHooks hooks;
  hooks.out = &std::cerr;
  hooks.showMessage = [](const std::string& text) { std::cout << text << std::endl; };
  return lum::app::RunClick(hooks) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A run stopped by SIGTERM or SIGINT leaves no temporary file behind.
  lum::platform::InstallOutputSignalCleanup();
  lum::app::InitializeEngine();
  try {
    if (argc < 2) return RunDefault();
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
      PrintHelp(std::cout);
      return 0;
    }
    if (first == "--version") {
      std::cout << "lumreport " << LUM_VERSION << "\n";
      return 0;
    }
    for (const auto& c : lum::cli::Commands()) {
      if (c.name != first) continue;
      lum::cli::Args args(argv + 2, argv + argc);
      // --help anywhere among a command's arguments (no command takes that
      // text as a value), or -h alone, asks for its usage.
      if (std::find(args.begin(), args.end(), "--help") != args.end() ||
          (args.size() == 1 && args[0] == "-h")) {
        PrintCommandHelp(c, std::cout);
        return 0;
      }
      try {
        return c.run(args);
      } catch (const lum::cli::UsageError& e) {
        std::cerr << "lumreport: " << e.what() << "\nUsage:\n" << c.usage << "\n";
        return 2;
      }
    }
    std::cerr << "lumreport: unknown command '" << first << "'\n";
    PrintHelp(std::cerr);
    return 2;
  } catch (const std::exception& e) {
    std::cerr << lum::cli::ErrorLine(e) << "\n";
    return 1;
  }
}
