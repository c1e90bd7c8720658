#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// The user's own statement of a JACK client's period on PipeWire, among what PipeWire's libjack
// reads from the environment at a client's open (null: the variable is not set): any
// PIPEWIRE_LATENCY or PIPEWIRE_QUANTUM, or "node.latency" anywhere in PIPEWIRE_PROPS (a key
// quoted or not; mentioned at all, it counts). Told as "NAME=VALUE" for the trail; empty when
// the user states none, and only then does the program state its own.
std::string UsersOwnPipeWireNeed(const char* latency, const char* quantum, const char* props);

// PIPEWIRE_PROPS stating the need `frames`/`rate` on the program's own node, merged with the
// user's value `users` (an object, its braces optional): the program's keys come first, so that
// any key the user gave wins, since libjack takes the last of a key. The node does not hold the
// graph's quantum (node.lock-quantum false), so a client that joins later and needs less gets
// it. The user's text is kept as written, inside one pair of braces.
std::string PipeWirePropsWithNeed(std::string_view users, std::uint32_t frames, std::uint32_t rate);

} // namespace quorvane
