// Files held open with no sharing, so that the program under test meets a
// file in use: hold-file, release-file.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "Commands.h"

class FileHoldCommands : CommandGroup {
public:
    void AddTo(CommandTable& table);

    // At the end of the script: holds with a time limit run out, the
    // others end now.
    void Finish();

private:
    struct Hold {
        HANDLE file = INVALID_HANDLE_VALUE;
        HANDLE release = nullptr;  // set to end the hold early
        HANDLE thread = nullptr;   // closes the file when released or timed out
        DWORD ms = 0;              // 0: until released
    };

    static DWORD WINAPI HoldThread(LPVOID p);
    static void EndHold(Hold& h, bool early);
    bool HoldFileCmd(const Args& a, Json& j);
    bool ReleaseFileCmd(const Args& a, Json& j);

    std::map<std::wstring, std::unique_ptr<Hold>> holds_;  // by full path in lower case
};
