// Every kind of fault the tool meets, in its own words. The tool speaks
// English to the people who make setups; the installer's German texts stay
// inside the setup. Where the tool reports what the installer would say (a
// run-time error, its verdict on a name, an archive or a trailer), it says
// it here, from the kind of the fault, never from the installer's text.
// Each function gives a sentence without the offending input's name; the
// caller puts that in front.
#pragma once

#include <cstdint>
#include <string>

#include "NameRules.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveTrailer.h"
#include "common/RunError.h"
#include "system/PathRules.h"

namespace mksetup {

// A run-time error of the installer's reader or inflation.
std::string DescribeRunError(const RunError& e);

// The installer's verdict on a name, by the rule it breaks.
std::string DescribeNameCheck(const WStr& name, const NameCheck& check);

// The tool's own rules for names (NameRules.h).
std::string DescribeShortNameShape(const std::string& component);
std::string DescribeBackslashInFileName(const std::string& fileName);
// `name` (as given or stored) is the installer's own library in the system
// directory (IsInstallersLibrary).
std::string DescribeInstallersLibrary(const std::string& name);

// Two entries whose names clash; `self` is the entry that met the other.
// Labels say where an entry comes from: its source for pack, its number for
// verify.
struct ClashParty {
    std::string name;   // as stored, UTF-8
    std::string label;  // "src/a.txt (files.lst:3)", "entry 2"
};
std::string DescribeClash(const NameClash& clash, const ClashParty& self, const ClashParty& other, bool toSystem);

// "the target directory" or "the system directory".
std::string DirectoryText(bool toSystem);

// The installer's verdict on an archive's header (never Ok).
std::string DescribeArchiveCheck(ArchiveCheck check, const ArchiveHeader& header);

// What the trailer behind the archive [ArchiveOffset, end) of a setup of
// `size` bytes says, as list shows it and as verify reports it when it is
// wrong.
std::string DescribeTrailer(TrailerCheck check, const ArchiveTrailer& trailer, uint64_t end, uint64_t size);

}  // namespace mksetup
