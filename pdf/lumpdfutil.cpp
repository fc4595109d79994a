#include "pdf/lumpdfutil.h"

#include <zlib.h>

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
  for (char16_t c : u) {
    r.push_back(kHex[(c >> 12) & 15]);
    r.push_back(kHex[(c >> 8) & 15]);
    r.push_back(kHex[(c >> 4) & 15]);
    r.push_back(kHex[c & 15]);
  }
  return r;
}

std::string Deflate(std::string_view data) {
  if (data.size() > 0xFFFFFFFFu)
    throw EPDF("A stream of %d bytes is too large to compress.", static_cast<int64_t>(data.size()));
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw EPDF("Could not start compression.");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw EPDF("Compression of a stream failed.");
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
  FChanged.wait(lock, [&] { return FError || FQueue.size() < FMaxWaiting; });
  if (FError) std::rethrow_exception(FError);
  const uint64_t ticket = ++FAdded;
  FQueue.emplace_back(ticket, std::move(job));
  lock.unlock();
  FChanged.notify_all();
  return ticket;
}

void TWorkerThread::Wait(uint64_t ticket) {
  std::unique_lock<std::mutex> lock(FLock);
  if (ticket > FAdded) throw EPDF("Error: no background job %d.", static_cast<int64_t>(ticket));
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
      FDone = job.first;
      if (error && !FError) FError = error;
    }
    FChanged.notify_all();
  }
}

}  // namespace lum::pdf::detail
