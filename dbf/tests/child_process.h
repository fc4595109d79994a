// A second process for the tests of locks and concurrent writers, talking to
// the test over a connected socket pair (a pipe in both directions).
//
// After the fork each side closes the end it does not use, so when one side
// ends (or dies) the other side's Receive sees end of file at once instead of
// blocking until the whole test times out. The child runs its body and always
// leaves with _exit: an exception never unwinds into the copy of the test
// runner in the child (which would go on running tests there). The
// destructor closes the parent's end and, when the child has not been waited
// for, ends it (by its id) and reaps it, so a failing test leaves nothing
// behind. The body must not use GoogleTest assertions: it reports through its
// exit status.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace lum::dbf::test {

class ChildProcess {
 public:
  static constexpr int kThrew = 98;      // the body raised an exception
  static constexpr int kSignalled = -1;  // Wait(): a signal ended the child

  // Forks and runs body(*this) in the child; its int result is the exit status.
  template <typename Body>
  explicit ChildProcess(Body body) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
      throw std::runtime_error("socketpair failed");
    std::fflush(nullptr);  // nothing buffered is written twice
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(sv[0]);
      ::close(sv[1]);
      throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
      ::close(sv[0]);
      fd_ = sv[1];
      int rc = kThrew;
      try {
        rc = body(*this);
      } catch (...) {
        rc = kThrew;
      }
      ::_exit(rc);
    }
    ::close(sv[1]);
    fd_ = sv[0];
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess() {
    CloseChannel();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Sends one byte to the other side; false when the other side is gone
  // (never raises SIGPIPE).
  bool Send(char c) {
    if (fd_ < 0) return false;
    ssize_t n;
    do {
      n = ::send(fd_, &c, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == 1;
  }

  // Waits for one byte from the other side; false at end of file, that is
  // when the other side has ended or closed its end.
  bool Receive(char& c) {
    if (fd_ < 0) return false;
    ssize_t n;
    do {
      n = ::recv(fd_, &c, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n == 1;
  }

  // Parent side: closes the channel (a child waiting for a message sees end
  // of file), waits for the child and answers its exit status, or kSignalled.
  int Wait() {
    CloseChannel();
    if (waited_) return status_;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    waited_ = true;
    status_ = (r == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : kSignalled;
    return status_;
  }

 private:
  void CloseChannel() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool waited_ = false;
  int status_ = kSignalled;
};

}  // namespace lum::dbf::test
