// CmdNext_Click: the installation run, driven by the step table of
// RunEngine over the real system and the setup window.
#include "../ui/frmMain.h"
#include "Win32RunPlatform.h"

namespace {
class StubRunPlatform : public Win32RunPlatform {
public:
    WStr PathText() override { return frmMain_PathText(); }
    void DoEvents() override { ::DoEvents(); }
    void HideWindow() override { frmMain_Hide(); }
};
}  // namespace

void CmdNext_Click() {
    // The window ignores "Installieren" while a run is in progress: a click
    // that arrives while events run between two files must not start a
    // second run, which would read entries from the middle of the archive.
    frmMain_SetRunInProgress(true);
    StubRunPlatform platform;
    RunInstallation(platform);
    // Only the empty-path test comes back here; every other way ends the
    // program.
    frmMain_SetRunInProgress(false);
}
