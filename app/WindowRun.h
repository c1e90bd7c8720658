#pragma once

#include "app/CommandLine.h"
#include "devices/midi/jack/PipeWireEnvironment.h"

#include <memory>

// The run with the window (app/WindowRun.cpp), the entry of the library the executable loads for
// it: its exit code. The name the executable looks up.
#define QUORVANE_WINDOW_ENTRY "QuorvaneRunWindow"
// `pipeWire` is the environment main() installed while the process had its only thread.
extern "C" int QuorvaneRunWindow(int argc, char** argv, const quorvane::CommandLine& options,
                                 const std::shared_ptr<quorvane::PipeWireEnvironment>& pipeWire);
using QuorvaneWindowEntry = int (*)(int, char**, const quorvane::CommandLine&,
                                    const std::shared_ptr<quorvane::PipeWireEnvironment>&);
