// CmdNext_Click: the installation run over the real system, what the setup
// window's "Installieren" does.
#pragma once

#include "../archive/Decompressor.h"
#include "../archive/SetupArchive.h"
#include "RunWindow.h"

// Runs the installation (the step table of RunEngine) from the opened setup
// archive, inflating with `decompressor` and reading the path from
// `window`. Returns only when the path was empty; every other way ends the
// program.
void CmdNext_Click(SetupArchive& archive, Decompressor& decompressor, RunWindow& window);
