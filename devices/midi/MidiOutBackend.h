#pragma once

#include "core/ShortMessage.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

// What the program's output is called on every service: its client, and its own port that
// other programs connect to (device -1). Patchbay setups hold these names.
inline constexpr const char* kOutputClientName = "Quorvane";
inline constexpr const char* kOwnPortName = "Quorvane";

/**
 * @brief What the MIDI port needs of one MIDI output service (ALSA sequencer, JACK, a fake).
 *
 * One port open at a time, output only, complete short messages only. Every call comes from
 * the GUI thread and none throws.
 */
class MidiOutBackend {
public:
    virtual ~MidiOutBackend() = default;

    /**
     * @brief The destinations this service can send to, in the service's own order.
     *
     * An entry's position is its device index for Open(). A destination whose name cannot be
     * read still gets an entry, a placeholder naming its index, so positions keep matching.
     * Empty when the service is not there.
     */
    virtual std::vector<std::string> PortNames() = 0;

    /**
     * @brief Opens one destination, closing whatever was open first.
     *
     * @param index position in PortNames(), or -1 for the virtual output port "Quorvane"
     *        (client "Quorvane") that other programs connect to; any other value fails.
     * @return true when the port is open; on false nothing is open. Opening again the index
     *         that was open last, while it names the same destination, keeps the port with
     *         every connection other programs made to it (a device box re-opens -1 on each
     *         keystroke). After a change of index only the chosen destination receives:
     *         connections made while another index was open do not carry over.
     */
    virtual bool Open(int index) = 0;

    /**
     * @brief Hands one complete MIDI message (status byte and its data bytes) to the service.
     *
     * @param when the moment the message answers (a pedal report's). A service that can place
     *        messages in time puts each such message one of its own periods after that moment,
     *        so all of them reach the wire at one constant distance from their pedals; one that
     *        cannot sends at once. None: as soon as the service can. Messages leave in the
     *        order they were handed over.
     *
     * Call only while Sending(); the outcome is not reported.
     */
    virtual void Send(std::span<const std::uint8_t> message, MessageTime when) = 0;

    /**
     * @brief Ends sending; no effect when none is open. What was handed over before still goes
     *        out.
     *
     * The port itself may stay, connections and all, for a re-open of the same index; it goes
     * with an Open() of another, a failed one, or the backend.
     */
    virtual void Close() = 0;

    /**
     * @brief A device is open and its service takes messages: Send() may be called.
     *
     * The one place that knows whether a device is open. False while none is, and while the
     * service behind the open device is gone (the JACK server ended): the service would never
     * take the bytes. It may turn false at any moment. It turns true again with the next
     * successful Open(), or when the backend finds the service back by itself (the JACK output
     * does, while the device stays open).
     */
    virtual bool Sending() const = 0;

    /**
     * @brief Starts joining the service in the background, so that the first call finds it
     *        joined; nothing for a service that is quick to join.
     *
     * For the start-up, whose window is built meanwhile. Optional; at most once, before any
     * other call.
     */
    virtual void JoinEarly() {}

    /**
     * @brief Leaves the service for good: closes the device, lets what was handed over reach the
     *        wire, then closes the client, all within a bound (a second or two at most, whatever
     *        the service does).
     *
     * For the shut-down. Afterwards Open() fails and Sending() is false. No effect the second
     * time.
     */
    virtual void Release() {}
};

} // namespace quorvane
