#pragma once

#include "JackReceiver.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::test {

// What became of a run of messages sent one after the other to a receiver: which came, which
// were lost, and whether the server can have lost them.
struct Delivery {
    // For each message sent, its place among those received; none when it did not come.
    std::vector<std::optional<std::size_t>> arrival;
    // Received messages that match none sent where they came (a copy, or bytes never sent).
    std::size_t wrong = 0;
    // Copies of the message before, received in a cycle the receiver was handed again (its
    // first frame twice, after an xrun): the server gave it the same buffer twice.
    std::size_t copiedByServer = 0;
    // Lost where the receiver ran every cycle that could have carried them: the sender's loss.
    std::vector<std::size_t> lost;
    // Lost where the receiver missed a cycle that could have carried them (an xrun: jackd2
    // hands a client nothing of a cycle it did not run in), or where a cycle that could have
    // carried them had events the receiver could not read (the sender ran again meanwhile):
    // each with that cycle's first frame.
    struct ServerLoss {
        std::size_t message;
        std::uint32_t cycle;
        bool missed; // the receiver did not run in it; else it could not read all of it
    };
    std::vector<ServerLoss> lostByServer;
};

// Matches `got` to `sent` by bytes and order (every message sent must differ from its
// neighbours). A lost message could have been carried by any cycle from the one the message
// before it came in (or the first the receiver ran) to the one the message after it came in (or
// the last): messages go out in order. Not by its due frame: after the server stood still, the
// frame clock that due frames count on runs ahead of the cycles' first frames.
Delivery AccountDelivery(const std::vector<std::vector<std::uint8_t>>& sent,
                         const std::vector<ReceivedMessage>& got,
                         const std::vector<ReceiverCycle>& cycles, std::uint32_t period);

} // namespace quorvane::test
