/*
 * Turns each planned file into one zlib stream, with libdeflate or zlib, on worker threads, and
 * hands the results back strictly in input order. CompressInOrder starts a Workers pool and feeds
 * it job indices, keeping only a limited window of jobs queued. It then waits on the lowest index
 * not yet written, takes that job's Slot, and either rethrows its error or passes the result to
 * `consume`. The workers and the caller share the slots vector and the queue under one mutex. Each
 * worker thread builds its own Compressor, and ReadWholeFile supplies each worker's input bytes.
 */
#include "Compress.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "Errors.h"
#include "Platform.h"
#include "Text.h"

#if QVA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace mksetup {

bool LibdeflateAvailable() { return QVA_HAVE_LIBDEFLATE != 0; }

int MaxLevel(Engine engine) { return engine == Engine::Libdeflate ? 12 : 9; }

std::string EngineName(Engine engine) { return engine == Engine::Libdeflate ? "libdeflate" : "zlib"; }

// "libdeflate version 1.14", not "libdeflate 1.14": Debian's package
// checker takes "deflate" followed by a number for a copy of zlib built
// into the program, which links the system's zlib and libdeflate.
std::string LibraryVersions() {
    std::string v;
#if QVA_HAVE_LIBDEFLATE
    v += "libdeflate version " LIBDEFLATE_VERSION_STRING ", ";
#else
    v += "without libdeflate, ";
#endif
    v += std::string("zlib version ") + zlibVersion();
    return v;
}

// The libdeflate state exists only for the libdeflate engine and is allocated at the configured
// level. A null result is reported as std::bad_alloc. With zlib, libdeflate_ stays null.
Compressor::Compressor(const CompressionSettings& settings) : settings_(settings) {
#if QVA_HAVE_LIBDEFLATE
    if (settings_.engine == Engine::Libdeflate) {
        libdeflate_ = libdeflate_alloc_compressor(settings_.level);
        if (!libdeflate_) throw std::bad_alloc();
    }
#endif
}

Compressor::~Compressor() {
#if QVA_HAVE_LIBDEFLATE
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(libdeflate_));
#endif
}

// Both engines size the output to their worst-case bound for `size`, compress into it, and then
// shrink it to the length actually produced.
std::vector<uint8_t> Compressor::Compress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    static const uint8_t kEmpty[1] = {0};
    // A null pointer is swapped for a one-byte static buffer so that neither library receives
    // null. `size` is left unchanged, so an empty input still compresses zero bytes.
    if (!data) data = kEmpty;
#if QVA_HAVE_LIBDEFLATE
    if (settings_.engine == Engine::Libdeflate) {
        auto* c = static_cast<libdeflate_compressor*>(libdeflate_);
        out.resize(libdeflate_zlib_compress_bound(c, size));
        size_t n = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
        if (n == 0) throw std::runtime_error("libdeflate could not compress into its own bound");
        out.resize(n);
        out.shrink_to_fit();
        return out;
    }
#endif
    // On input `n` is the buffer's capacity; compress2 overwrites it with the stream's real
    // length, and the resize below uses that length.
    uLongf n = compressBound(static_cast<uLong>(size));
    out.resize(n);
    int status = compress2(out.data(), &n, data, static_cast<uLong>(size), settings_.level);
    // An out-of-memory status is rethrown as std::bad_alloc, and any other failure becomes a
    // runtime_error that carries the zlib status number.
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK) throw std::runtime_error("zlib compress2 failed with status " + std::to_string(status));
    out.resize(n);
    out.shrink_to_fit();
    return out;
}

std::vector<uint8_t> ReadWholeFile(const CompressJob& job, uint64_t maxSize) {
    // A job built by the tool returns a copy of its in-memory bytes. It is never opened and never
    // checked against maxSize.
    if (job.content) return *job.content;
    const std::string& label = job.label;
    InputFile in(job.source, label, "file", job.identity);
    // Sized from the open file itself, then read to its real end: a file that
    // changed since it was checked is caught here.
    if (in.Size() > maxSize)
        throw InputError(label + ": " + Thousands(in.Size()) + " bytes is more than the installer can take (" +
                         Thousands(maxSize) + " bytes at most)");
    std::vector<uint8_t> data(static_cast<size_t>(in.Size()));
    if (in.Read(data.data(), data.size()) != data.size())
        throw InputError(label + ": read error (the file shrank while it was being read)");
    // The buffer is full, so a successful one-byte read past it means the file grew after it was
    // opened.
    uint8_t more;
    if (in.Read(&more, 1) != 0) throw InputError(label + ": the file grew while it was being read");
    return data;
}

namespace {

// One result per job index. A worker fills it in and sets `done` under the mutex; `error` holds
// whatever the read or the compression threw.
struct Slot {
    bool done = false;
    CompressedFile result;
    std::exception_ptr error;
};

// The thread pool behind CompressInOrder. Its destructor stops and joins every thread, so an
// exception leaving CompressInOrder still ends all workers before the slots they write to go away.
class Workers {
public:
    Workers(const std::vector<CompressJob>& jobs, const CompressionSettings& settings, uint64_t maxFileSize,
            std::vector<Slot>& slots)
        : jobs_(jobs), settings_(settings), maxFileSize_(maxFileSize), slots_(slots) {}

    ~Workers() { Stop(); }

    void Start(unsigned n) {
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
    }

    // `stop_` is set under the mutex so that a worker waiting on workCv_ cannot miss it. Each
    // worker finishes its current job and then exits, leaving queued jobs undone. Clearing
    // threads_ makes a second call join nothing.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    void Enqueue(size_t index) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(index);
        }
        workCv_.notify_one();
    }

    // Waits up to `timeout` for slot `index`; true when it is done.
    bool WaitFor(size_t index, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return doneCv_.wait_for(lock, timeout, [&] { return slots_[index].done; });
    }

    // The slot is moved out and reset under the lock, so a later WaitFor on this index sees `done`
    // false again.
    Slot Take(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot s = std::move(slots_[index]);
        slots_[index] = Slot();
        return s;
    }

    // This is the sum of the expected sizes of finished jobs, counted whether they succeeded or
    // failed.
    uint64_t BytesDone() const { return bytesDone_.load(); }

private:
    // A stop request wins over queued work. Reading and compressing happen outside the lock. The
    // Compressor is created on the first job, so a failure to create it is reported as that job's
    // error.
    void Run() {
        std::unique_ptr<Compressor> compressor;
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workCv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                index = queue_.front();
                queue_.pop_front();
            }
            Slot result;
            try {
                if (!compressor) compressor.reset(new Compressor(settings_));
                std::vector<uint8_t> original = ReadWholeFile(jobs_[index], maxFileSize_);
                result.result.originalSize = original.size();
                result.result.data = compressor->Compress(original.data(), original.size());
            } catch (...) {
                result.error = std::current_exception();
            }
            bytesDone_ += jobs_[index].expectedSize;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                result.done = true;
                slots_[index] = std::move(result);
            }
            doneCv_.notify_all();
        }
    }

    const std::vector<CompressJob>& jobs_;
    CompressionSettings settings_;
    uint64_t maxFileSize_;
    std::vector<Slot>& slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workCv_, doneCv_;
    std::deque<size_t> queue_;
    bool stop_ = false;
    std::atomic<uint64_t> bytesDone_{0};
};

}  // namespace

// Each slot index matches its job index. Thread count is capped at the job count, with at least
// one thread even when there are no jobs.
void CompressInOrder(const std::vector<CompressJob>& jobs, const CompressionSettings& settings,
                     const PipelineOptions& options,
                     const std::function<void(size_t index, CompressedFile& file)>& consume,
                     const std::function<void(uint64_t bytesDone)>& progress) {
    const size_t n = jobs.size();
    std::vector<Slot> slots(n);
    Workers workers(jobs, settings, options.maxFileSize, slots);
    const unsigned threads = options.threads ? options.threads : 1;
    workers.Start(static_cast<unsigned>(std::min<size_t>(threads, n ? n : 1)));

    // A window of files in flight: at most a few per thread, and within the
    // memory budget, so that a large payload never sits in memory whole.
    const size_t window = static_cast<size_t>(threads) * 4;
    auto weight = [&](size_t i) { return std::max<uint64_t>(jobs[i].expectedSize, 1); };
    size_t next = 0;
    uint64_t inFlight = 0;
    for (size_t written = 0; written < n;) {
        // `next == written` lets the oldest unwritten job through even when it alone exceeds the
        // budget. Example: with a 256 MiB budget and 100 MiB files, jobs 0 and 1 go in (200 MiB),
        // and job 2 waits, since 300 MiB would be over.
        while (next < n && next - written < window &&
               (next == written || inFlight + weight(next) <= options.memoryBudget)) {
            inFlight += weight(next);
            workers.Enqueue(next++);
        }
        // After 200 ms without the next file in order, progress is reported and the loop comes
        // back round to top up the queue and wait again.
        if (!workers.WaitFor(written, std::chrono::milliseconds(200))) {
            if (progress) progress(workers.BytesDone());
            continue;
        }
        Slot slot = workers.Take(written);
        if (slot.error) std::rethrow_exception(slot.error);  // ~Workers stops the rest
        consume(written, slot.result);
        // The weight is released only after `consume` returns, so the budget covers results
        // waiting to be written as well as those still being compressed.
        inFlight -= weight(written);
        ++written;
        if (progress) progress(workers.BytesDone());
    }
}

}  // namespace mksetup
