// The command line, read before anything else starts: help, the version and
// mistakes need no display, no window and no log file.
#pragma once

#include <optional>

// The exit status when the command line asks for no window (--help,
// --version, an unknown option), else nothing: the program starts.
std::optional<int> handleCommandLine(int argc, char* argv[]);
