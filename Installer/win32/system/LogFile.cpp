#include "LogFile.h"

#include <string.h>

bool LogFile::Open(const WStr& path) {
    file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file_) return false;
    Put("\xEF\xBB\xBF", 3);
    return true;
}

void LogFile::Put(const void* bytes, unsigned long n) {
    DWORD written;  // a log that cannot be written does not stop the run
    WriteFile(file_.get(), bytes, n, &written, nullptr);
}

// The label is the program's own UTF-8 text; the text is encoded here,
// through a small buffer (a character takes at most three bytes).
void LogFile::Write(const char* label, const WStr& text) {
    Put(label, (unsigned long)strlen(label));
    char b[256];
    size_t n = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (n > sizeof b - 3 || i == text.size()) {
            Put(b, (unsigned long)n);
            n = 0;
        }
        if (i == text.size()) break;
        const unsigned c = text[i];
        if (c < 0x80) {
            b[n++] = (char)c;
        } else if (c < 0x800) {
            b[n++] = (char)(0xC0 | c >> 6);
            b[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            // A surrogate pair goes as its two halves: Notepad shows the
            // rare character outside the first plane as two marks.
            b[n++] = (char)(0xE0 | c >> 12);
            b[n++] = (char)(0x80 | (c >> 6 & 0x3F));
            b[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    Put("\r\n", 2);
}
