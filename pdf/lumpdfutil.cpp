/*
 * Converts text to the byte forms a PDF needs, deflates data, and runs queued jobs on one
 * background thread. The worker's state is guarded by FLock and its changes are announced through
 * FChanged. Add hands out rising tickets, Run takes the jobs first in, first out and raises FDone,
 * and Wait sleeps until FDone reaches its ticket.
 */
#include "pdf/lumpdfutil.h"

#include <libdeflate.h>

#include "pdf/lumpdftypes.h"
#include "platform/encoding.h"
#include "platform/strutils.h"

namespace lum::pdf::detail {

bool IsASCII(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

std::string UTF8ToWinAnsi(std::string_view s) {
  if (IsASCII(s)) return std::string(s);
  return platform::ConvertToCodePage(s, 1252, '?');
}

std::string UTF8ToUTF16BEHex(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string u = platform::UTF8ToUTF16(s);
  std::string r = "FEFF";
  r.reserve(4 + u.size() * 4);
  // Works on UTF-16 units, so a character beyond U+FFFF becomes a surrogate pair of eight digits;
  // "A" gives FEFF0041.
  for (char16_t c : u) {
    r.push_back(kHex[(c >> 12) & 15]);
    r.push_back(kHex[(c >> 8) & 15]);
    r.push_back(kHex[(c >> 4) & 15]);
    r.push_back(kHex[c & 15]);
  }
  return r;
}

std::string Deflate(std::string_view data) {
  // One compressor per thread (the background thread deflates pages while
  // the caller may deflate a font or a picture), made on first use.
  struct TCompressor {
    libdeflate_compressor* C = libdeflate_alloc_compressor(kDeflateLevel);
    ~TCompressor() { libdeflate_free_compressor(C); }
  };
  thread_local TCompressor compressor;
  if (!compressor.C) throw EPDF("Could not start compression.");
  std::string out;
  // The bound is the worst case for this input size, so the call below cannot run out of room.
  out.resize(libdeflate_zlib_compress_bound(compressor.C, data.size()));
  const size_t produced =
      libdeflate_zlib_compress(compressor.C, data.data(), data.size(), out.data(), out.size());
  if (produced == 0) throw EPDF("Compression of a stream failed.");
  out.resize(produced);
  return out;
}

// ---- Background worker ----------------------------------------------------------

TWorkerThread::TWorkerThread(size_t maxWaiting)
    : FMaxWaiting(maxWaiting < 1 ? 1 : maxWaiting), FThread(&TWorkerThread::Run, this) {}

TWorkerThread::~TWorkerThread() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

uint64_t TWorkerThread::Add(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(FLock);
  // A stored error also ends the wait, so a blocked caller gets the exception instead of waiting
  // for room.
  FChanged.wait(lock, [&] { return FError || FQueue.size() < FMaxWaiting; });
  if (FError) std::rethrow_exception(FError);
  const uint64_t ticket = ++FAdded;
  FQueue.emplace_back(ticket, std::move(job));
  lock.unlock();
  // Callers and the worker share one condition variable, so waking a single thread could wake the
  // wrong one.
  FChanged.notify_all();
  return ticket;
}

void TWorkerThread::Wait(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(FLock);
  if (ticket > FAdded) throw EPDF("Error: no background job %d.", static_cast<int64_t>(ticket));
  // Jobs finish in ticket order, so a larger FDone covers this one too; ticket 0 passes at once.
  FChanged.wait(lock, [&] { return FDone >= ticket; });
  if (FError) std::rethrow_exception(FError);
}

void TWorkerThread::Check() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FError) std::rethrow_exception(FError);
}

size_t TWorkerThread::Waiting() {
  std::lock_guard<std::mutex> lock(FLock);
  return FQueue.size();
}

void TWorkerThread::Run() {
  for (;;) {
    std::pair<uint64_t, std::function<void()>> job;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FChanged.wait(lock, [&] { return FStop || !FQueue.empty(); });
      // Tested before the queue is touched, which is how a stop drops the waiting jobs.
      if (FStop) return;
      job = std::move(FQueue.front());
      FQueue.pop_front();
    }
    FChanged.notify_all();  // room in the queue
    std::exception_ptr error;
    try {
      job.second();
    } catch (...) {
      error = std::current_exception();
    }
    job.second = nullptr;  // what the job held goes before it counts as done
    {
      std::lock_guard<std::mutex> lock(FLock);
      // Raised for a failed job as well, otherwise Wait for its ticket would not end.
      FDone = job.first;
      if (error && !FError) FError = error;
    }
    FChanged.notify_all();
  }
}

}  // namespace lum::pdf::detail
