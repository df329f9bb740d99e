#pragma once
// The program's main block.
class QWidget;

// Runs the program: localizer, single instance, common data module, main window, message loop.
// Returns the process's exit code.
int RunVarkest(int argc, char** argv);

// Creates the main window TfrmMain; called once by RunVarkest
// after the common data module exists.
QWidget* CreateMainWindow();
