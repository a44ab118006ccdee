// The setup window: title banner, two explanatory texts, the installation
// path with its "..." button, and the buttons "Beenden" and "Installieren".
#pragma once

#include <windows.h>

#include "../common/Str.h"

// Creates and shows the setup window, modeless and centred on the screen.
// Creating it loads it first: the controls are built and Form_Load fills the
// caption, the banner and the path before the window becomes visible.
// False when the window cannot be created.
bool frmMain_Show();
// The text of the path box txtPfad, as the user left it.
WStr frmMain_PathText();
void frmMain_Hide();

// Lets pending window events run: handles every queued message, then returns.
void DoEvents();
// Runs the message loop until the program ends.
void RunMessageLoop();

// Set by the installation run: while true, "Installieren" and Enter are
// ignored, so that a second run cannot start in the middle of the archive.
void frmMain_SetRunInProgress(bool running);

// The installation run; defined with the run itself (install/modInstall.cpp).
void CmdNext_Click();
