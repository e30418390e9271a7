#pragma once

#include <QString>

// The windowed program's entry.
namespace GuiApp {

// Whether a window can be opened here. On Linux and other X11/Wayland systems that needs DISPLAY or
// WAYLAND_DISPLAY, unless QT_QPA_PLATFORM names another platform.
bool displayAvailable();
// What to run instead on a machine without a display.
QString noDisplayText();

// Runs the windowed program until it quits; returns the exit code.
int run(int& argc, char** argv);

} // namespace GuiApp
