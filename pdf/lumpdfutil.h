// Private helpers of the PDF writer over the platform's text services: the
// Windows-1252 bytes of standard-font text, PDF text strings as UTF-16BE hex,
// deflate, and the background thread that compresses finished pages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace lum::pdf {
class TPDFDocument;
class TPDFDictionary;
}  // namespace lum::pdf

namespace lum::pdf::detail {

bool IsASCII(std::string_view s);
// UTF-8 to Windows-1252; characters outside the code page become '?'.
std::string UTF8ToWinAnsi(std::string_view s);
// UTF-16BE with a byte-order mark, as upper-case hex digits.
std::string UTF8ToUTF16BEHex(std::string_view s);
// zlib format (with header) at kDeflateLevel, made by libdeflate in one call.
constexpr int kDeflateLevel = 6;
std::string Deflate(std::string_view data);

// Title, parent, count and an empty destination: the body every outline
// entry starts with.
void OutlineEntryBody(TPDFDocument& doc, TPDFDictionary& d, int parent, int sectionNo, int pageNo,
                      const std::string& title);

// One background thread that runs jobs one at a time in the order they were
// added; the document compresses finished pages on it while the caller draws
// the next page.
//
// Add() queues a job and returns its ticket (1, 2, 3, ...). It blocks while
// `maxWaiting` jobs wait to start, so what the queued jobs hold stays bounded.
// Wait(ticket) returns once that job, and so every earlier one, has run; what
// a job wrote is then visible to the caller. A job that throws does not stop
// the thread: the first exception is kept and rethrown on the caller's side
// by every later Add(), Wait() and Check(), so a failure is never lost (and
// never reaches std::terminate). The destructor drops the jobs that have not
// started, lets the running one finish and joins the thread; it never throws.
// The members may be called from any thread but the worker's own: a job that
// waited for the worker would wait for itself.
class TWorkerThread {
 public:
  explicit TWorkerThread(size_t maxWaiting);
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  uint64_t Add(std::function<void()> job);
  // EPDF for a ticket that Add() never gave.
  void Wait(uint64_t ticket);
  void Check();
  // Jobs queued and not started yet.
  size_t Waiting();

 private:
  void Run();

  const size_t FMaxWaiting;
  std::mutex FLock;
  // Signalled on every change: a job added, started or done, or the stop.
  std::condition_variable FChanged;
  std::deque<std::pair<uint64_t, std::function<void()>>> FQueue;
  uint64_t FAdded = 0;
  uint64_t FDone = 0;
  bool FStop = false;
  std::exception_ptr FError;
  // Declared last: the thread starts once everything above exists.
  std::thread FThread;
};

}  // namespace lum::pdf::detail
