/*
 * Pairs received messages with sent ones in a single forward pass, then explains each gap from the
 * receiver's record of cycles. The frames of the nearest arrivals on either side of a lost message
 * bound the cycles searched. A skipped or partly unread cycle there puts the loss on the server;
 * otherwise it counts as the sender's.
 */
#include "Delivery.h"

#include <algorithm>

namespace quorvane::test {

namespace {

// The signed difference keeps the order right when the frame counter wraps: 5 is after 0xFFFFFFFB,
// as the difference is 10.
bool After(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

// The first cycle, from the one holding frame `from` (or the first one run) to the one holding
// frame `to` (or the last one run), that the receiver skipped between two it ran in, or ran in and
// could not read whole.
std::optional<Delivery::ServerLoss> FirstBroken(const std::vector<ReceiverCycle>& cycles,
                                                std::uint32_t period,
                                                std::optional<std::uint32_t> from,
                                                std::optional<std::uint32_t> to) {
    const auto within = [&](std::uint32_t start) {
        return (!from || After(start + period, *from)) && (!to || !After(start, *to));
    };
    for (std::size_t c = 0; c < cycles.size(); ++c) {
        // A jump between neighbouring starts is walked one period at a time: from 0 to 768 at 256
        // frames, the cycles at 256 and 512 were skipped.
        if (c > 0)
            for (std::uint32_t start = cycles[c - 1].start + period; After(cycles[c].start, start);
                 start += period)
                if (within(start))
                    return Delivery::ServerLoss{0, start, true};
        if (cycles[c].unread > 0 && within(cycles[c].start))
            return Delivery::ServerLoss{0, cycles[c].start, false};
    }
    return std::nullopt;
}

bool HandedTwice(const std::vector<ReceiverCycle>& cycles, std::uint32_t start) {
    return std::count_if(
               cycles.begin(), cycles.end(),
               [start](const ReceiverCycle& c) { return c.start == start; }) > 1;
}

} // namespace

Delivery AccountDelivery(const std::vector<std::vector<std::uint8_t>>& sent,
                         const std::vector<ReceivedMessage>& got,
                         const std::vector<ReceiverCycle>& cycles, std::uint32_t period) {
    Delivery d;
    d.arrival.resize(sent.size());
    std::size_t next = 0;
    for (std::size_t g = 0; g < got.size(); ++g) {
        std::size_t i = next;
        while (i < sent.size() && got[g].bytes != sent[i])
            ++i;
        // No match leaves next where it was, so a stray message uses up no sent one.
        if (i == sent.size()) {
            const bool copy = g > 0 && got[g].bytes == got[g - 1].bytes &&
                              HandedTwice(cycles, got[g].frame - got[g].offset);
            ++(copy ? d.copiedByServer : d.wrong);
            continue;
        }
        d.arrival[i] = g;
        next = i + 1;
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (d.arrival[i])
            continue;
        std::optional<std::uint32_t> from;
        // The test comes before the decrement, so for message 0 the body never runs and from stays
        // empty, leaving the search open at that end.
        for (std::size_t k = i; k-- > 0 && !from;)
            if (d.arrival[k])
                from = got[*d.arrival[k]].frame;
        std::optional<std::uint32_t> to;
        for (std::size_t k = i + 1; k < sent.size() && !to; ++k)
            if (d.arrival[k])
                to = got[*d.arrival[k]].frame;
        if (auto broken = FirstBroken(cycles, period, from, to)) {
            // FirstBroken knows only cycles and fills in 0 for the message, so its index is set
            // here.
            broken->message = i;
            d.lostByServer.push_back(*broken);
        } else
            d.lost.push_back(i);
    }
    return d;
}

} // namespace quorvane::test
