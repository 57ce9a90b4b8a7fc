// What windowicon.exe and the hook it puts into the program share: the names
// of the shared memory and the event by which the hook hands back its text,
// and the message the hook answers.
#pragma once

#include <windows.h>

constexpr const char* kWindowIconMemory = "Local\\brisvane-windowicon-memory";
constexpr const char* kWindowIconReady = "Local\\brisvane-windowicon-ready";
constexpr DWORD kWindowIconMemorySize = 1 << 20;
// Posted to the window as WM_NULL with this in both parameters.
constexpr WPARAM kWindowIconAsk = 0x1C0DE;
