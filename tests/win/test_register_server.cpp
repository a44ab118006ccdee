// RegisterServer against real libraries built from tests/fixtures.
//
// Where the fixtures come from: the directory named by the environment
// variable QVA_FIXTURES (a Windows path), else build/win32/tests/fixtures
// found relative to this program (build/wintest/tests/win). Each test copies
// the fixtures it needs into a fresh directory under the temp folder, so the
// libraries lie in a place that is on no search path. A registration fixture
// proves that its entry point ran by writing "<its own path>.registered" (or
// ".unregistered") beside itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbghelp.h>

#include <cstring>
#include <string>
#include <vector>

#include "WinTestSupport.h"
#include "system/PeLibrary.h"
#include "system/RegisterServer.h"

namespace {

using wintest::Exists;
using wintest::FixturesDir;

bool IsLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

bool RegisterPath(const std::wstring& path, bool doRegister) {
    return RegisterServer(WStr(path.c_str()), doRegister);
}

class RegisterServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = FixturesDir();
        ASSERT_TRUE(Exists(source_ + L"qva_reg_ok.dll"))
            << "fixture libraries not found: set QVA_FIXTURES to build\\win32\\tests\\fixtures";
        wchar_t tmp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, tmp), 0u);
        // Process ids come round again, and a library left loaded by an
        // earlier run keeps its directory: take the first free name.
        static unsigned counter = 0;
        for (;;) {
            dir_ = std::wstring(tmp) + L"qva_reg_" + std::to_wstring(GetCurrentProcessId()) +
                   L"_" + std::to_wstring(++counter) + L"\\";
            if (CreateDirectoryW(dir_.c_str(), nullptr)) break;
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        }
    }

    void TearDown() override {
        // Best effort: a library that is still loaded keeps its file.
        for (const std::wstring& f : created_) DeleteFileW(f.c_str());
        RemoveDirectoryW(dir_.c_str());
    }

    // Copies a fixture into the test's own directory and gives its new path.
    std::wstring Place(const wchar_t* name) {
        std::wstring to = dir_ + name;
        EXPECT_TRUE(CopyFileW((source_ + name).c_str(), to.c_str(), FALSE))
            << "copying fixture failed, error " << GetLastError();
        Track(to);
        return to;
    }

    std::wstring WriteFile(const wchar_t* name, const char* text) {
        std::wstring to = dir_ + name;
        HANDLE h = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(h, text, lstrlenA(text), &written, nullptr);
        CloseHandle(h);
        Track(to);
        return to;
    }

    // Markers a fixture may leave beside itself are cleaned up as well.
    void Track(const std::wstring& f) {
        created_.push_back(f);
        created_.push_back(f + L".started");
        created_.push_back(f + L".registered");
        created_.push_back(f + L".unregistered");
    }

    std::wstring source_;
    std::wstring dir_;
    std::vector<std::wstring> created_;
};

// A library whose entry point ends in time: true whatever it reports, the
// chosen entry point (and only that one) ran, the library is released.
struct CompletedCase {
    const wchar_t* fixture;
    bool doRegister;
    const wchar_t* ranMarker;
    const wchar_t* otherMarker;
};

TEST_F(RegisterServerTest, EntryPointThatEndsInTimeGivesTrueAndReleasesTheLibrary) {
    const CompletedCase cases[] = {
        {L"qva_reg_ok.dll", true, L".registered", L".unregistered"},
        {L"qva_reg_ok.dll", false, L".unregistered", L".registered"},
        // Returns E_FAIL: its result is not examined.
        {L"qva_reg_fail.dll", true, L".registered", L".unregistered"},
    };
    for (const CompletedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " register=" << c.doRegister);
        std::wstring dll = Place(c.fixture);
        DeleteFileW((dll + c.ranMarker).c_str());
        DeleteFileW((dll + c.otherMarker).c_str());

        EXPECT_TRUE(RegisterPath(dll, c.doRegister));
        EXPECT_TRUE(Exists(dll + c.ranMarker));
        EXPECT_FALSE(Exists(dll + c.otherMarker));
        EXPECT_FALSE(IsLoaded(dll));
    }
}

// Files that cannot be registered: false, nothing ran, nothing stays loaded.
struct RefusedCase {
    const wchar_t* label;
    const wchar_t* fixture;  // copied from the fixtures, or
    const char* text;        // written as a text file under `label`
    bool doRegister;
};

TEST_F(RegisterServerTest, FileThatCannotBeRegisteredGivesFalseAndIsReleased) {
    const RefusedCase cases[] = {
        {L"library without entry points", L"qva_reg_none.dll", nullptr, true},
        {L"unregister on a library that has only DllRegisterServer", L"qva_reg_fail.dll", nullptr,
         false},
        {L"console executable", L"qva_console_app.exe", nullptr, true},
        {L"readme.txt", nullptr, "Lies mich.\r\n", true},
        {L"pretend.dll", nullptr, "MZ but nothing behind it", true},
        {L"empty.dll", nullptr, "", true},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label);
        std::wstring file = c.fixture ? Place(c.fixture) : WriteFile(c.label, c.text);

        EXPECT_FALSE(RegisterPath(file, c.doRegister));
        EXPECT_FALSE(Exists(file + L".registered"));
        EXPECT_FALSE(Exists(file + L".unregistered"));
        EXPECT_FALSE(IsLoaded(file));
    }
}

Bytes FileBytes(const std::wstring& path) {
    std::vector<unsigned char> v = wintest::ReadAll(path);
    Bytes b;
    b.Assign(v.data(), v.size());
    return b;
}

// With the written bytes at hand, a file that is no library with exports is
// passed over without loading it. The planted fixture marks every load of
// itself; here it stands for a library whose file has just been replaced by
// a text of the same name.
TEST_F(RegisterServerTest, BytesThatAreNoLibraryAreNotLoaded) {
    std::wstring dll = Place(L"qva_planted_zlib2.dll");
    const std::wstring loaded = dll + L".loaded";
    created_.push_back(loaded);
    for (const char* text : {"Lies mich.\r\n", "MZ but nothing behind it", ""}) {
        SCOPED_TRACE(text);
        Bytes content;
        content.Assign(text, strlen(text));
        EXPECT_FALSE(RegisterServer(WStr(dll.c_str()), true, &content));
        EXPECT_FALSE(Exists(loaded)) << "loaded although its bytes are no library";
    }
    // Its own bytes: loaded, and false only because it has no entry point.
    Bytes own = FileBytes(dll);
    EXPECT_FALSE(RegisterServer(WStr(dll.c_str()), true, &own));
    EXPECT_TRUE(Exists(loaded));

    std::wstring ok = Place(L"qva_reg_ok.dll");
    Bytes okBytes = FileBytes(ok);
    EXPECT_TRUE(RegisterServer(WStr(ok.c_str()), true, &okBytes));
    EXPECT_TRUE(Exists(ok + L".registered"));
}

// The check never passes over a file that the loader could register: every
// fixture and zlib2.dll, against what loading them shows.
TEST_F(RegisterServerTest, ByteCheckAgreesWithTheLoader) {
    std::vector<std::wstring> files;
    for (const wchar_t* name : {L"qva_reg_ok.dll", L"qva_reg_fail.dll", L"qva_reg_none.dll", L"qva_reg_slow.dll",
                                L"qva_reg_helper.dll", L"qva_reg_sendmsg.dll", L"qva_reg_com.dll",
                                L"qva_planted_zlib2.dll", L"qva_console_app.exe"})
        files.push_back(source_ + name);
    files.push_back(wintest::DistDir() + L"zlib2.dll");
    for (const std::wstring& file : files) {
        SCOPED_TRACE(std::string(file.begin(), file.end()));
        Bytes bytes = FileBytes(file);
        ASSERT_GT(bytes.size(), 0u);
        HMODULE module = LoadLibraryExW(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(module, nullptr);
        ULONG size = 0;
        const bool exports = ImageDirectoryEntryToData(module, TRUE, IMAGE_DIRECTORY_ENTRY_EXPORT, &size) != nullptr;
        FreeLibrary(module);
        EXPECT_EQ(IsLibraryWithExports(bytes.data(), bytes.size()), exports);
    }
}

TEST_F(RegisterServerTest, MissingFileOrEmptyPathGivesFalse) {
    EXPECT_FALSE(RegisterPath(dir_ + L"not_there.dll", true));
    EXPECT_FALSE(RegisterPath(L"", true));
}

// The component imports a helper that lies only in its own directory: the
// plain loader search (program directory, system, current directory, PATH)
// cannot find it, registration must.
TEST_F(RegisterServerTest, FindsLibrariesTheComponentImportsInItsOwnDirectory) {
    std::wstring helper = Place(L"qva_reg_helper.dll");
    std::wstring dll = Place(L"qva_reg_dep.dll");

    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE plain = LoadLibraryExW(dll.c_str(), nullptr, 0);
    SetErrorMode(oldMode);
    if (plain) FreeLibrary(plain);
    ASSERT_EQ(plain, nullptr) << "the helper is reachable on the normal search path; "
                                 "this test would prove nothing";

    EXPECT_TRUE(RegisterPath(dll, true));
    EXPECT_TRUE(Exists(dll + L".registered"));
    EXPECT_FALSE(IsLoaded(dll));
    EXPECT_FALSE(IsLoaded(helper));
}

// A target directory typed as a relative path gives relative paths; they are
// taken from the current directory, with the component's own directory
// searched for its helpers as ever.
TEST_F(RegisterServerTest, RelativePathIsTakenFromTheCurrentDirectory) {
    Place(L"qva_reg_helper.dll");
    std::wstring dll = Place(L"qva_reg_dep.dll");
    wchar_t oldDir[MAX_PATH * 2];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH * 2, oldDir), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW((dir_ + L"..").c_str()));
    const std::wstring parent = dir_.substr(0, dir_.size() - 1);
    const std::wstring relative = parent.substr(parent.find_last_of(L'\\') + 1) + L"\\qva_reg_dep.dll";
    EXPECT_TRUE(RegisterPath(relative, true)) << std::string(relative.begin(), relative.end());
    SetCurrentDirectoryW(oldDir);
    EXPECT_TRUE(Exists(dll + L".registered"));
}

// The component's helper lies only in the current directory, or only in a
// directory on PATH: places where anyone may have dropped a library of that
// name. Registration must not take it from there (the classic search order
// would).
TEST_F(RegisterServerTest, NeverTakesAComponentsLibrariesFromTheCurrentDirectoryOrPath) {
    const std::wstring component = dir_ + L"komponente\\";
    const std::wstring elsewhere = dir_ + L"anderswo\\";
    ASSERT_TRUE(CreateDirectoryW(component.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    const std::wstring dll = component + L"qva_reg_dep.dll";
    const std::wstring helper = elsewhere + L"qva_reg_helper.dll";
    ASSERT_TRUE(CopyFileW((source_ + L"qva_reg_dep.dll").c_str(), dll.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((source_ + L"qva_reg_helper.dll").c_str(), helper.c_str(), FALSE));
    Track(dll);
    Track(helper);

    wchar_t oldDir[MAX_PATH * 2];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH * 2, oldDir), 0u);
    const std::wstring oldPath = wintest::Env(L"PATH");
    for (const bool viaPath : {false, true}) {
        SCOPED_TRACE(viaPath ? "helper on PATH" : "helper in the current directory");
        if (viaPath) {
            ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (elsewhere + L";" + oldPath).c_str()));
        } else {
            ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.c_str()));
        }
        UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE classic = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(oldMode);
        if (classic) FreeLibrary(classic);
        EXPECT_NE(classic, nullptr) << "the classic search order does not find the helper there; "
                                       "this case proves nothing";

        EXPECT_FALSE(RegisterPath(dll, true));
        EXPECT_FALSE(Exists(dll + L".registered"));
        EXPECT_FALSE(IsLoaded(helper));

        SetCurrentDirectoryW(oldDir);
        SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    }
    DeleteFileW(dll.c_str());
    DeleteFileW(helper.c_str());
    RemoveDirectoryW(component.c_str());
    RemoveDirectoryW(elsewhere.c_str());
}

// An entry point that does not end within the limit: false, the worker keeps
// running on a library that stays loaded, and the process carries on.
TEST_F(RegisterServerTest, OverrunningEntryPointGivesFalseAndKeepsItsLibraryLoaded) {
    // The slow fixture blocks on this event (instead of sleeping 8 s), so the
    // test decides when the worker may end.
    std::wstring gateName = L"qva_fixture_slow_gate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);

    std::wstring slow = Place(L"qva_reg_slow.dll");
    std::wstring ok = Place(L"qva_reg_ok.dll");

    EXPECT_FALSE(RegisterPath(slow, true));
    // Came back while the entry point is still blocked: its marker is only
    // written after the gate opens.
    EXPECT_FALSE(Exists(slow + L".registered"));
    EXPECT_TRUE(IsLoaded(slow)) << "library released under a running worker";

    // The installation goes on with the next file meanwhile.
    EXPECT_TRUE(RegisterPath(ok, true));
    EXPECT_TRUE(Exists(ok + L".registered"));

    // Let the worker finish: it must still find its code mapped, write its
    // marker and end without taking the process along.
    SetEvent(gate);
    bool finished = false;
    for (int i = 0; i < 600 && !finished; ++i) {
        finished = Exists(slow + L".registered");
        if (!finished) Sleep(100);
    }
    CloseHandle(gate);
    EXPECT_TRUE(finished) << "overrunning worker never completed";

    EXPECT_TRUE(RegisterPath(ok, false));
    EXPECT_TRUE(Exists(ok + L".unregistered"));
}

// A window of this thread, as the setup window is: it counts the posted
// messages it is handed.
class OwnWindow {
public:
    OwnWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QvaRegisterTestWindow";
        RegisterClassW(&wc);  // fails harmlessly when registered before
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                                nullptr);
        posted_ = 0;
    }
    ~OwnWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HWND get() const { return hwnd_; }
    static int posted_;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_APP) ++posted_;
        return DefWindowProcW(h, msg, w, l);
    }
    HWND hwnd_ = nullptr;
};
int OwnWindow::posted_ = 0;

// Handles this thread's messages until `done` or a minute has passed.
template <typename Done>
bool PumpUntil(Done done) {
    for (int i = 0; i < 600; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        Sleep(100);
    }
    return false;
}

// The entry point sends a message to the setup's window and waits for the
// answer: the waiting thread takes sent messages, so the registration ends in
// time. Posted messages (a click on "Beenden", say) stay queued until the
// run lets window events run after the file.
TEST_F(RegisterServerTest, EntryPointThatSendsToAWindowOfTheProcessEndsInTime) {
    OwnWindow window;
    ASSERT_NE(window.get(), nullptr);
    ASSERT_TRUE(PostMessageW(window.get(), WM_APP, 0, 0));
    std::wstring dll = Place(L"qva_reg_sendmsg.dll");

    EXPECT_TRUE(RegisterPath(dll, true));
    EXPECT_TRUE(Exists(dll + L".registered"));
    EXPECT_FALSE(IsLoaded(dll));
    EXPECT_EQ(OwnWindow::posted_, 0) << "a posted message ran during the registration";
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, window.get(), WM_APP, WM_APP, PM_REMOVE)) << "the posted message is gone";
}

// Messages keep the waiting thread busy, but the 5,000 ms are a limit for the
// whole registration, not for the time between two of them.
TEST_F(RegisterServerTest, TheWaitLimitHoldsForTheWholeRegistration) {
    OwnWindow window;
    ASSERT_NE(window.get(), nullptr);
    std::wstring gateName = L"qva_fixture_chatty_gate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    std::wstring dll = Place(L"qva_reg_sendmsg.dll");

    EXPECT_FALSE(RegisterPath(dll, true));
    EXPECT_FALSE(Exists(dll + L".registered"));
    EXPECT_TRUE(IsLoaded(dll)) << "library released under a running worker";

    SetEvent(gate);
    CloseHandle(gate);
    // Its last message waits for this thread.
    EXPECT_TRUE(PumpUntil([&] { return Exists(dll + L".registered"); })) << "the worker never completed";
}

// The entry point finds COM initialised in a single-threaded apartment of
// its own, as the system's registration tool provides it.
TEST_F(RegisterServerTest, EntryPointRunsWithComInASingleThreadedApartment) {
    std::wstring dll = Place(L"qva_reg_com.dll");
    EXPECT_TRUE(RegisterPath(dll, true));
    EXPECT_TRUE(Exists(dll + L".registered"));
    EXPECT_FALSE(IsLoaded(dll));
}

}  // namespace
