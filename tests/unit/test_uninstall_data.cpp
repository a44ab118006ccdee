// What a setup tells its uninstall: written by the assembler, read by the
// component and the uninstaller; damaged or hostile bytes are refused
// whole and never read beyond.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "archive/Crc32.h"
#include "uninstall/UninstallData.h"

using testbytes::W;

namespace {

UninstallData Sample() {
    UninstallData d;
    d.Title = WStr(L"Mein Produkt 2.0 für alle");
    d.Publisher = WStr(L"Dornwick");
    d.ProductVersion = WStr(L"2.0.1");
    d.Uninstaller.Assign("MZ-uninstaller", 14);
    d.AddEntry(false, WStr(L"bin\\app.exe"), 70000, 0x12345678);
    d.AddEntry(false, WStr(L"Handbuch Ä.txt"), 0, 0);
    d.AddEntry(true, WStr(L"komponente.dll"), 1025, 0xCAFEBABE);
    return d;
}

std::vector<uint8_t> Built(const UninstallData& d, bool trailer) {
    Bytes b;
    BuildUninstallData(d, b, trailer);
    return std::vector<uint8_t>(b.data(), b.data() + b.size());
}

TEST(UninstallData, WhatIsWrittenIsReadBack) {
    const UninstallData in = Sample();
    const std::vector<uint8_t> data = Built(in, false);
    UninstallData out;
    ASSERT_TRUE(ParseUninstallData(data.data(), data.size(), out));
    EXPECT_EQ(W(out.Title), L"Mein Produkt 2.0 für alle");
    EXPECT_EQ(W(out.Publisher), L"Dornwick");
    EXPECT_EQ(W(out.ProductVersion), L"2.0.1");
    EXPECT_EQ(std::string(out.Uninstaller.data(), out.Uninstaller.data() + out.Uninstaller.size()), "MZ-uninstaller");
    ASSERT_EQ(out.EntryCount(), 3u);
    EXPECT_EQ(W(out.EntryName(0)), L"bin\\app.exe");
    EXPECT_EQ(W(out.EntryName(1)), L"Handbuch Ä.txt");
    EXPECT_EQ(W(out.EntryName(2)), L"komponente.dll");
    EXPECT_FALSE(out.Entry(0).toSystemDir);
    EXPECT_TRUE(out.Entry(2).toSystemDir);
    EXPECT_EQ(out.Entry(0).size, 70000u);
    EXPECT_EQ(out.Entry(2).crc32, 0xCAFEBABEu);
    // 70,000 + 0 + 1,025 bytes: 70 KiB rounded up.
    EXPECT_EQ(out.EstimatedKiB(), 70u);
    // Without the uninstaller (the copy the uninstaller keeps) and without
    // anything optional.
    UninstallData bare;
    bare.Title = WStr(L"x");
    const std::vector<uint8_t> small = Built(bare, false);
    UninstallData back;
    ASSERT_TRUE(ParseUninstallData(small.data(), small.size(), back));
    EXPECT_EQ(back.EntryCount(), 0u);
    EXPECT_TRUE(back.Uninstaller.empty());
    EXPECT_TRUE(W(back.Publisher).empty());
}

TEST(UninstallData, TheOverlayIsFoundBehindAnImageAndCheckedByItsCrc) {
    std::vector<uint8_t> file(300, 0xAB);  // the component's image
    const std::vector<uint8_t> overlay = Built(Sample(), true);
    file.insert(file.end(), overlay.begin(), overlay.end());
    size_t at = 0, length = 0;
    ASSERT_TRUE(FindUninstallOverlay(file.data(), file.size(), at, length));
    EXPECT_EQ(at, 300u);
    EXPECT_EQ(length, overlay.size() - UninstallTrailerSize);
    UninstallData out;
    EXPECT_TRUE(ParseUninstallData(file.data() + at, length, out));

    struct Case {
        const char* what;
        size_t at;      // byte to change, from the file's end
        uint8_t xorBy;
    } damaged[] = {
        {"a byte of the data", UninstallTrailerSize + 5, 0x01},
        {"the magic", UninstallTrailerSize - 1, 0x20},
        {"the CRC", 1, 0x80},
        {"the length", 8, 0x01},
    };
    for (const Case& c : damaged) {
        std::vector<uint8_t> f = file;
        f[f.size() - c.at] ^= c.xorBy;
        EXPECT_FALSE(FindUninstallOverlay(f.data(), f.size(), at, length)) << c.what;
    }
    // A length that reaches before the file's start, and files too short.
    std::vector<uint8_t> f = file;
    f[f.size() - 8] = 0xFF, f[f.size() - 7] = 0xFF, f[f.size() - 6] = 0xFF, f[f.size() - 5] = 0x7F;
    EXPECT_FALSE(FindUninstallOverlay(f.data(), f.size(), at, length));
    for (size_t n = 0; n < UninstallTrailerSize; ++n)
        EXPECT_FALSE(FindUninstallOverlay(file.data() + file.size() - n, n, at, length)) << n;
    EXPECT_FALSE(FindUninstallOverlay(file.data(), 300, at, length)) << "no overlay at all";
}

TEST(UninstallData, DataCutShortOrTooLongOrBeyondItsCapsIsRefused) {
    const std::vector<uint8_t> data = Built(Sample(), false);
    for (size_t n = 0; n < data.size(); ++n) {
        // Each cut copied to a buffer of exactly its length, so that a read
        // beyond it is one past the allocation.
        std::vector<uint8_t> cut(data.begin(), data.begin() + n);
        UninstallData out;
        EXPECT_FALSE(ParseUninstallData(cut.data(), cut.size(), out)) << "cut at " << n;
    }
    std::vector<uint8_t> longer = data;
    longer.push_back(0);
    UninstallData out;
    EXPECT_FALSE(ParseUninstallData(longer.data(), longer.size(), out)) << "bytes behind the data";

    auto refused = [](std::vector<uint8_t> d, size_t at, std::vector<uint8_t> bytes, const char* what) {
        std::memcpy(d.data() + at, bytes.data(), bytes.size());
        UninstallData out;
        EXPECT_FALSE(ParseUninstallData(d.data(), d.size(), out)) << what;
    };
    refused(data, 0, {2, 0, 0, 0}, "another version");
    // The title's length, 25 units: a length over the cap, and one that
    // runs past the end.
    refused(data, 4, {0x00, 0x80}, "a title over the cap");
    refused(data, 4, {0xFF, 0x7F}, "a title past the end");
    // The uninstaller's size, behind the three texts: larger than the bytes.
    const size_t sizeAt = 4 + (2 + 2 * 25) + (2 + 2 * 8) + (2 + 2 * 5);
    refused(data, sizeAt, {0xFF, 0xFF, 0xFF, 0x7F}, "an uninstaller past the end");
    // The entry count: over the cap, and more entries than there are.
    const size_t countAt = sizeAt + 4 + 14;
    refused(data, countAt, {0x00, 0x00, 0x01, 0x00}, "an entry count over the cap");
    refused(data, countAt, {4, 0, 0, 0}, "more entries than there are");
    refused(data, countAt + 4, {2}, "a destination that is neither");
}

}  // namespace
