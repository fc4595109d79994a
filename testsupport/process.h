// Running a program from a test and collecting what it wrote and how it
// ended. RunProgram takes the arguments as a vector and starts the program
// itself (found on PATH like a shell finds it), so nothing is quoted or
// expanded. (Not "Run": inside a test body that name is the test's own.)
// RunCommand splits one line of text into such a vector, for the many call
// sites that write a command as text; it refuses shell syntax, so a pipeline
// or a redirection has to say RunShell, which is the one way to a shell.
#pragma once

#include <string>
#include <vector>

namespace lum::testsupport {

struct ProcessResult {
  // The exit status; 128 + N when signal N ended the program (as a shell
  // reports it); 127 when the program could not be started (`err` says why).
  int status = -1;
  std::string out;  // standard output (and standard error with mergeErr)
  std::string err;  // standard error, unless mergeErr
};

struct RunOptions {
  bool mergeErr = false;         // standard error into `out`, in order (2>&1)
  std::vector<std::string> env;  // NAME=VALUE set for the program only
  std::string cwd;               // folder to run in; empty: the current one
  std::string input;             // standard input; empty: an empty input
};

ProcessResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The words of a command line: blanks separate them, '...' and "..." group
// (a backslash escapes " and \ inside "..." and any character outside
// quotes), and adjacent pieces join, as in a shell. Unquoted | & ; < > ( ) $
// ` raise std::invalid_argument: this is no shell.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Runs a command line given as text without a shell (SplitCommandLine);
// leading NAME=VALUE words go into the program's environment.
ProcessResult RunCommand(const std::string& line, RunOptions options = {});

// Runs `script` with /bin/sh -c: only for what needs a shell (pipelines,
// redirections, ulimit).
ProcessResult RunShell(const std::string& script, const RunOptions& options = {});

// True when `program` is found on PATH (or is an executable path).
bool ProgramAvailable(const std::string& program);

// The lumreport program of this build tree.
std::string LumreportProgram();

// Runs the lumreport program of this build tree with the arguments of
// `args` (split by SplitCommandLine); standard error joins standard output
// unless `separateErr` keeps it in `err`.
ProcessResult RunLumreport(const std::string& args, bool separateErr = false);

}  // namespace lum::testsupport
