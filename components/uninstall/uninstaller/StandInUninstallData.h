// Until the portable reader of the uninstall data is on this branch: the
// same calls, parsed as the format lays it out, so that the uninstaller can
// be built and tried. Goes when the core's own reader arrives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/Str.h"

struct UninstallEntry {
    bool toSystemDir = false;
    WStr name;
    uint32_t size = 0;
    uint32_t crc32 = 0;
};

class UninstallEntries {
public:
    UninstallEntries() = default;
    UninstallEntries(const UninstallEntries&) = delete;
    UninstallEntries& operator=(const UninstallEntries&) = delete;
    ~UninstallEntries();
    bool Add(UninstallEntry&& e);
    size_t size() const { return count_; }
    const UninstallEntry& operator[](size_t i) const { return items_[i]; }

private:
    UninstallEntry* items_ = nullptr;
    size_t count_ = 0;
};

struct UninstallData {
    WStr title, publisher, productVersion;
    Bytes uninstaller;
    UninstallEntries entries;
};

bool ParseUninstallData(const uint8_t* p, size_t n, UninstallData& out);
bool FindUninstallOverlay(const uint8_t* file, size_t n, size_t& dataAt, size_t& dataLength);
