#pragma once

#include "app/CommandLine.h"

// The run with the window (app/WindowRun.cpp), the entry of the library the executable loads for
// it: its exit code. The name the executable looks up.
#define QUORVANE_WINDOW_ENTRY "QuorvaneRunWindow"
extern "C" int QuorvaneRunWindow(int argc, char** argv, const quorvane::CommandLine& options);
using QuorvaneWindowEntry = int (*)(int, char**, const quorvane::CommandLine&);
