#pragma once

#include "devices/midi/jack/JackPeriodNeed.h"
#include "devices/midi/jack/PipeWireEnvironment.h"
#include "storage/FileOps.h"
#include "storage/Settings.h"

#include <memory>

namespace quorvane {

// What the JACK output asks of the period this run, from the settings' jack_latency, stated
// through `environment` (null: nothing can be). Tells the trail (quorvane.midi) of a value that
// reads as the default.
JackPeriodNeed RequestedJackPeriod(const SettingsLocation& where, const FileOps& files,
                                   std::shared_ptr<PipeWireEnvironment> environment);

} // namespace quorvane
