/*
 * Starts a program, feeds its standard input, collects its output and turns its end into a status.
 * The running functions all end in RunProgram: RunCommand and RunLumreport first split text into
 * words, while RunShell hands its script to /bin/sh. RunProgram joins the program to three pipes,
 * closes its own copies of the program's ends, moves data in a poll loop until its remaining ends
 * are closed, and only then waits for the exit.
 */
#include "testsupport/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace lum::testsupport {

namespace {

// Both ends of a pipe, closed when the object goes.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps these descriptors out of the program, which gets just the copies made by
    // dup2; with an inherited write end of its own input it would never see the end of that input.
    if (::pipe2(fd, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  // Setting -1 makes a second close harmless and tells the loop in RunProgram that this end is
  // done.
  void CloseRead() {
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The caller's environment with `overrides` (NAME=VALUE) put in.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  // The last entry for a name wins but keeps the first one's place: A=1 B=2 with the override A=3
  // gives A=3 B=2.
  auto put = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    if (!vars.count(name)) order.push_back(name);
    vars[name] = entry;
  };
  for (char** e = environ; e && *e; ++e) put(*e);
  for (const std::string& entry : overrides) put(entry);
  std::vector<std::string> result;
  for (const std::string& name : order) result.push_back(vars[name]);
  return result;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used; the
// null pointer at the end is what the spawn call expects.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// A1=x counts, while 1A=x and =x do not.
bool IsNameAssignment(const std::string& word) {
  const size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i) {
    const char c = word[i];
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
          (i > 0 && c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

}  // namespace

ProcessResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) throw std::invalid_argument("RunProgram: no program given");
  Pipe in, out, err;
  FileActions fa;
  posix_spawn_file_actions_adddup2(&fa.actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out.fd[1], 1);
  // With mergeErr, 1 and 2 share one pipe, which keeps the order of the writes.
  posix_spawn_file_actions_adddup2(&fa.actions, options.mergeErr ? out.fd[1] : err.fd[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, options.cwd.c_str());

  std::vector<std::string> args = argv;
  std::vector<std::string> env = Environment(options.env);
  std::vector<char*> cargs = CStrings(args), cenv = CStrings(env);
  pid_t pid = -1;
  ProcessResult result;
  const int rc =
      ::posix_spawnp(&pid, args[0].c_str(), &fa.actions, nullptr, cargs.data(), cenv.data());
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    result.status = 127;
    (options.mergeErr ? result.out : result.err) =
        "cannot run " + argv[0] + ": " + std::strerror(rc) + "\n";
    return result;
  }
  // A read reports the end of an output pipe only when no write end is open, so ours must go
  // before the loop.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  if (options.mergeErr) err.CloseRead();

  // Feed the input and drain both outputs together, so that a program
  // filling one pipe never waits for us reading the other.
  size_t written = 0;
  if (options.input.empty()) in.CloseWrite();
  char buf[65536];
  while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in.fd[1]) {
        // A full pipe blocks the writer, so each turn writes a small piece: a large write could
        // hang here while the program waits for its output to be read. A short write only moves
        // `written`.
        const ssize_t w = ::write(in.fd[1], options.input.data() + written,
                                  std::min<size_t>(options.input.size() - written, 4096));
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 && errno != EINTR && errno != EAGAIN) in.CloseWrite();
        if (written == options.input.size()) in.CloseWrite();
        continue;
      }
      Pipe& p = fds[k].fd == out.fd[0] ? out : err;
      const ssize_t r = ::read(p.fd[0], buf, sizeof buf);
      if (r > 0)
        (&p == &out ? result.out : result.err).append(buf, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR)
        p.CloseRead();
    }
  }
  int status = 0;
  // Waiting comes after draining, as a program stuck on a full output pipe would never exit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 3 gives 3; an end by signal 9 gives 137.
  result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : -1;
  return result;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that '' yields an empty argument.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos)
        throw std::invalid_argument("unbalanced ' in the command line: " + line);
      word += line.substr(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        // The backslash is skipped and the character after it is added below; before another
        // ordinary character the backslash stays in the word.
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\'))
          ++j;
        else if (line[j] == '$' || line[j] == '`')
          throw std::invalid_argument("shell expansion in the command line: " + line);
        word += line[j];
      }
      if (j == line.size())
        throw std::invalid_argument("unbalanced \" in the command line: " + line);
      inWord = true;
      i = j;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (std::strchr("|&;<>()$`", c)) {
      throw std::invalid_argument(std::string("shell syntax '") + c +
                                  "' in the command line (use RunShell): " + line);
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

ProcessResult RunCommand(const std::string& line, RunOptions options) {
  std::vector<std::string> words = SplitCommandLine(line);
  size_t first = 0;
  // A=1 prog B=2 puts A=1 into the environment and leaves B=2 an argument, since the first other
  // word stops the loop.
  while (first < words.size() && IsNameAssignment(words[first]))
    options.env.push_back(words[first++]);
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
  if (words.empty()) throw std::invalid_argument("no program in the command line: " + line);
  return RunProgram(words, options);
}

ProcessResult RunShell(const std::string& script, const RunOptions& options) {
  return RunProgram({"/bin/sh", "-c", script}, options);
}

bool ProgramAvailable(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The `<=` lets an empty last entry count, so /a: tries /a and then the current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string LumreportProgram() {
  return std::string(LUM_BINARY_DIR) + "/cli/lumreport";
}

ProcessResult RunLumreport(const std::string& args, bool separateErr) {
  std::vector<std::string> argv = SplitCommandLine(args);
  // Here a leading NAME=VALUE stays an argument of the program, unlike in RunCommand.
  argv.insert(argv.begin(), LumreportProgram());
  RunOptions options;
  options.mergeErr = !separateErr;
  return RunProgram(argv, options);
}

}  // namespace lum::testsupport
