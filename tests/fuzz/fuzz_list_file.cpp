// libFuzzer target: the list-file parser takes any text. It either refuses
// it with a message that names the list file and is safe on a terminal, or
// gives entries that are usable as they are; a name it passes on is one the
// installer accepts too.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "Errors.h"
#include "Inputs.h"
#include "NameRules.h"
#include "archive/Windows1252.h"
#include "system/PathRules.h"

namespace {

bool PrintableMessage(const std::string& m) {
    for (size_t i = 0; i < m.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(m[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < m.size() && static_cast<unsigned char>(m[i + 1]) < 0xA0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<mksetup::InputEntry> entries;
    try {
        entries = mksetup::ParseListFile(text, "/base", "fuzz.lst");
    } catch (const mksetup::ToolError& e) {
        const std::string m = e.what();
        if (m.compare(0, 9, "fuzz.lst:") != 0 || !PrintableMessage(m)) __builtin_trap();
        return 0;
    }
    for (const mksetup::InputEntry& e : entries) {
        if (e.source.empty() || e.source.string().find('\0') != std::string::npos) __builtin_trap();
        if (e.origin.compare(0, 9, "fuzz.lst:") != 0) __builtin_trap();
        // A name reaches the rules without a tab: a \t in a name field is
        // refused with a hint, since no stored name can hold one.
        if (e.name.find('\t') != std::string::npos) __builtin_trap();
        if (e.name.empty()) continue;
        mksetup::StoredName stored;
        std::string why;
        if (!mksetup::CheckStoredName(e.name, stored, why)) continue;
        WStr asInstalled;
        DecodeWindows1252(reinterpret_cast<const uint8_t*>(stored.cp1252.data()), stored.cp1252.size(), asInstalled);
        if (!IsContainedRelativeName(asInstalled)) __builtin_trap();
    }
    return 0;
}
