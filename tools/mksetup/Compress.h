// Compression of the setup's files: each file becomes one zlib stream (the
// form zlib's `uncompress` takes in the installer). Files are compressed on
// several threads; the results come back strictly in input order, so the
// setup's bytes never depend on the number of threads or on timing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform.h"

namespace mksetup {

enum class Engine {
    Libdeflate,  // levels 1..12; smaller streams than zlib at 9, and faster
    Zlib,        // zlib's compress2, levels 1..9
};

struct CompressionSettings {
    Engine engine = Engine::Libdeflate;
    int level = 12;
};

bool LibdeflateAvailable();
int MaxLevel(Engine engine);
std::string EngineName(Engine engine);
// Library versions for --version.
std::string LibraryVersions();

// One compressor per thread (libdeflate's state is not shared).
class Compressor {
public:
    explicit Compressor(const CompressionSettings& settings);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    std::vector<uint8_t> Compress(const uint8_t* data, size_t size);

private:
    CompressionSettings settings_;
    void* libdeflate_ = nullptr;
};

// One planned file. It is opened again by `source` without following a link
// there, and compressed only when it is still the file that was planned
// (`identity`); anything else in its place is refused.
struct CompressJob {
    std::filesystem::path source;
    std::string label;          // the input as the user gave it, for messages
    uint64_t expectedSize = 0;  // as seen when the inputs were checked
    FileIdentity identity;      // as seen when the inputs were checked
    // A file made by the tool itself (the uninstall component): these bytes,
    // and no file read.
    const std::vector<uint8_t>* content = nullptr;
};

struct CompressedFile {
    uint64_t originalSize = 0;
    std::vector<uint8_t> data;
};

struct PipelineOptions {
    unsigned threads = 1;
    // Input bytes that may be in flight or waiting to be written at one time;
    // a single larger file still goes through, alone.
    uint64_t memoryBudget = 256ull << 20;
    // Largest file accepted; checked again on the bytes actually read.
    uint64_t maxFileSize = UINT64_MAX;
};

// Reads and compresses every job's file and calls `consume` for job 0, 1, ...
// in order, on the calling thread. `progress` is called on the calling thread
// now and then with the input bytes finished so far. A failure to read a file
// throws InputError naming it; an exception from `consume` stops the workers
// and propagates.
void CompressInOrder(const std::vector<CompressJob>& jobs, const CompressionSettings& settings,
                     const PipelineOptions& options,
                     const std::function<void(size_t index, CompressedFile& file)>& consume,
                     const std::function<void(uint64_t bytesDone)>& progress);

// Reads the whole of a planned file; throws InputError naming it.
std::vector<uint8_t> ReadWholeFile(const CompressJob& job, uint64_t maxSize);

}  // namespace mksetup
