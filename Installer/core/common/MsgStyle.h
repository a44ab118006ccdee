// Message box styles and answers, as the Windows API numbers them, so that
// portable code (the run engine) can name them.
#pragma once

namespace Msg {
constexpr unsigned Warning = 0x30;       // MB_ICONWARNING | MB_OK
constexpr unsigned Information = 0x40;   // MB_ICONINFORMATION | MB_OK
constexpr unsigned Recovery = 0x32;      // MB_ICONWARNING | MB_ABORTRETRYIGNORE
constexpr int Abort = 3;                 // IDABORT
constexpr int Retry = 4;                 // IDRETRY
constexpr int Ignore = 5;                // IDIGNORE
}  // namespace Msg
