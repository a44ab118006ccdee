/*
 * Implements the setup being written. The constructor checks the destination's directory, creates
 * a unique file there whose name starts with a dot and the destination's name, and registers it
 * for removal on a signal. Write appends through stdio. Commit flushes, finishes, closes and
 * renames, and only then sets committed_, so the destructor's Discard removes the file on every
 * path that threw or never committed.
 */
#include "TempOutputFile.h"

#include <cerrno>
#include <cstring>

#include "Errors.h"
#include "Platform.h"

namespace mksetup {

TempOutputFile::TempOutputFile(const std::filesystem::path& destination) : destination_(destination) {
    const std::string label = PathToUtf8(destination);
    std::filesystem::path dir = destination.parent_path();
    // A bare file name has an empty parent path, so the temporary file goes into the current
    // directory.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw InputError(label + ": the output directory " + PathToUtf8(dir) + " does not exist");
    file_ = CreateUniqueFile(dir, "." + PathToUtf8(destination.filename()) + ".partial-", temp_);
    if (!file_)
        throw InputError(label + ": cannot create a file in " + PathToUtf8(dir) + ": " + std::strerror(errno));
    RemoveOnSignal(temp_);
}

TempOutputFile::~TempOutputFile() {
    if (!committed_) Discard();
}

void TempOutputFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    ForgetOnSignal();
}

void TempOutputFile::Write(const void* data, size_t n) {
    if (n && std::fwrite(data, 1, n, file_) != n)
        throw InputError(PathToUtf8(destination_) + ": write error: " + std::strerror(errno));
}

void TempOutputFile::Commit() {
    const std::string label = PathToUtf8(destination_);
    if (std::fflush(file_) != 0 || !FinishOutputFile(file_))
        throw InputError(label + ": write error: " + std::strerror(errno));
    const int closed = std::fclose(file_);
    // Nulled before the result is checked, so Discard does not close the stream again after a
    // failed fclose.
    file_ = nullptr;
    if (closed != 0) throw InputError(label + ": write error: " + std::strerror(errno));
    std::error_code ec;
    std::filesystem::rename(temp_, destination_, ec);
    if (ec) throw InputError(label + ": cannot replace it with the new setup: " + ec.message());
    committed_ = true;
    ForgetOnSignal();
}

}  // namespace mksetup
