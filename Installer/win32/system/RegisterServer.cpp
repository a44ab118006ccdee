// Self-registration of an installed file: its DllRegisterServer (or
// DllUnregisterServer) runs on a worker thread so that a library that hangs
// in its registration cannot hold the installation up for longer than the
// wait limit. The run's thread waits for it, answering meanwhile what other
// threads send to its windows; the window has a thread of its own and
// answers all through. Nothing is shown here; the installation run only
// looks at the result, and a file that is no library is simply passed over.
#include "RegisterServer.h"

#include <objbase.h>

#include "system/LoadLibraryQuietly.h"
#include "system/PeLibrary.h"
#include "system/Win32Handles.h"

namespace {
// How long the run waits for one registration, in all.
constexpr DWORD kRegisterWaitMs = 5000;

typedef HRESULT(STDAPICALLTYPE* EntryPoint)();

// The worker: the entry point in a single-threaded apartment, as the
// system's own registration tool runs it; many entry points register their
// classes through COM. Its HRESULT is the thread's exit code.
DWORD WINAPI RunEntryPoint(void* entry) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HRESULT result = reinterpret_cast<EntryPoint>(entry)();
    if (SUCCEEDED(com)) CoUninitialize();
    return static_cast<DWORD>(result);
}

}  // namespace

bool RegisterServer(const WStr& path, bool doRegister, const Bytes* content, unsigned long* result,
                    ProgramEnd* end) {
    if (path.empty()) return false;
    // Most installed files are no libraries; loading each just to find that
    // out costs more than the rest of its installation (under Wine above all).
    if (content && !IsLibraryWithExports(content->data(), content->size())) return false;

    UniqueModule library(LoadLibraryQuietly(path));
    if (!library) return false;

    const char* entryName = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
    FARPROC entry = GetProcAddress(library.get(), entryName);
    if (!entry) return false;  // released by `library`

    DWORD threadId = 0;  // required by older systems, not used
    UniqueKernelHandle worker(
        CreateThread(nullptr, 0, RunEntryPoint, reinterpret_cast<void*>(entry), 0, &threadId));
    if (!worker) return false;

    if (WaitAnswering(worker.get(), GetTickCount() + kRegisterWaitMs)) {
        // Whether the entry point reported success is its own business; the
        // run does not examine it, the log shows it.
        if (result) GetExitCodeThread(worker.get(), result);
        return true;  // thread handle closed, library released on scope exit
    }

    // The limit passed (or the wait itself failed) while the entry point may
    // still be running. Releasing the library now would unmap the code under
    // the running worker and take the installer down with it, and stopping
    // the thread would leave whatever it holds (loader lock, heap locks,
    // half-written registry keys) in an undefined state. So the worker is left
    // to finish on its own while the installation goes on with the next
    // file: the module reference is deliberately given up, leaving the
    // library mapped until the process ends, and the end of the program
    // waits for the worker (EndProgram.h) rather than cut its registration.
    if (end) end->KeepUntilEnd(worker.release());
    library.release();
    return false;
}
