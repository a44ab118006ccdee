// Self-registration of an installed file: its DllRegisterServer (or
// DllUnregisterServer) runs on a worker thread so that a library that hangs
// in its registration cannot hold the installation up for longer than the
// wait limit. Nothing is shown here; the installation run only looks at the
// result, and a file that is no library is simply passed over.
#include "RegisterServer.h"

#include "LoadLibraryQuietly.h"
#include "Win32Handles.h"

namespace {
// How long the user-interface thread waits for one registration.
constexpr DWORD kRegisterWaitMs = 5000;
}  // namespace

bool RegisterServer(const WStr& path, bool doRegister) {
    if (path.empty()) return false;

    UniqueModule library(LoadLibraryQuietly(path));
    if (!library) return false;

    const char* entryName = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
    FARPROC entry = GetProcAddress(library.get(), entryName);
    if (!entry) return false;  // released by `library`

    // The entry point itself is the thread's start routine. It is declared
    // STDAPI HRESULT (void), the start routine DWORD WINAPI (LPVOID): both are
    // stdcall and return their result in EAX, which becomes the thread's exit
    // code. The one argument the thread start pushes is never popped by the
    // entry point, but the thread's start thunk does not return into any frame
    // that would notice; it hands EAX to the thread exit.
    DWORD threadId = 0;  // required by older systems, not used
    UniqueKernelHandle worker(CreateThread(
        nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(entry)),
        nullptr, 0, &threadId));
    if (!worker) return false;

    if (WaitForSingleObject(worker.get(), kRegisterWaitMs) == WAIT_OBJECT_0) {
        // Ended in time. Whether the entry point reported success is its own
        // business; the exit code is not examined.
        return true;  // thread handle closed, library released on scope exit
    }

    // The limit passed (or the wait itself failed) while the entry point may
    // still be running. Releasing the library now would unmap the code under
    // the running worker and take the installer down with it, and stopping
    // the thread would leave whatever it holds (loader lock, heap locks,
    // half-written registry keys) in an undefined state. So the worker is left
    // to finish on its own: its handle is closed (that does not stop it) and
    // the module reference is deliberately given up, leaving the library
    // mapped until the process ends. The installation goes on with the next
    // file.
    library.release();
    return false;
}
