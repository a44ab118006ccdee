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

// The label is the program's own UTF-8 text; the text is encoded here. A
// line that finds no memory for its bytes is left out.
void LogFile::Write(const char* label, const WStr& text) {
    Put(label, (unsigned long)strlen(label));
    Bytes b;
    const int n = (int)text.size();
    if (b.Resize(3 * text.size()))
        Put(b.data(), (unsigned long)WideCharToMultiByte(CP_UTF8, 0, text.c_str(), n, (char*)b.data(), 3 * n, nullptr,
                                                         nullptr));
    Put("\r\n", 2);
}
