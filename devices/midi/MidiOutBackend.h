#pragma once

#include "core/ShortMessage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

// What the program's output is called on every service: its client, and its own port that
// other programs connect to (device -1). Patchbay setups hold these names.
inline constexpr const char* kOutputClientName = "Quorvane";
inline constexpr const char* kOwnPortName = "Quorvane";

/**
 * @brief What the MIDI port needs of one MIDI output service (ALSA sequencer, JACK, a fake): it
 *        lists the destinations, routes its one output port to one of them, and sends.
 *
 * The route's owner is MidiPort: which device is chosen, whether one is open, what counts as the
 * same device. A backend knows only the destination it routes to, by its name. Every call comes
 * from the GUI thread, but Send() and Serving(), which any thread may call. None throws.
 */
class MidiOutBackend {
public:
    virtual ~MidiOutBackend() = default;

    /**
     * @brief The destinations this service can send to now, in the service's own order.
     *
     * A destination whose name cannot be read still gets an entry, a placeholder naming its
     * index, so positions keep matching. Empty when the service is not there. Never waits on
     * the service, but for the first call, which may wait for the service's join (JoinEarly())
     * within its bound.
     */
    virtual std::vector<std::string> Destinations() = 0;

    /**
     * @brief Chooses what the route goes to, among the destinations the service lists when the
     *        route is made: a destination's name, "" for the own port alone (which other
     *        programs connect to), or none when there is nothing to route to.
     */
    using PickDestination =
        std::function<std::optional<std::string>(const std::vector<std::string>& destinations)>;
    /// The route's outcome: the destination it goes to ("" the own port alone), none on failure.
    using RouteDone = std::function<void(std::optional<std::string> destination)>;

    /**
     * @brief Moves the output's port to what `pick` chooses; on a failure nothing is open, the
     *        port neither.
     *
     * Every message Send() took before this call goes out on the route of before; those it takes
     * after, on the new route, once the service has it in force. The port's connections go
     * with a change: only the chosen destination receives afterwards. `done` runs on the GUI
     * thread with the outcome, from its event loop or within AwaitRoutes(), at the latest a
     * bound after the call whatever the service does; it may run before Route() returns.
     */
    virtual void Route(PickDestination pick, RouteDone done) = 0;

    /**
     * @brief Waits until every route handed over is done, each within its bound, and runs their
     *        `done`: for the start-up, which shows its open's outcome before it goes on.
     */
    virtual void AwaitRoutes() {}

    /**
     * @brief Takes one complete MIDI message (status byte and its data bytes) for the route.
     *
     * Any thread, at once: never waits, allocates nothing, takes no lock. Messages leave in the
     * order they were taken (across threads, where one call happened before the other).
     *
     * @param when the moment the message answers (a pedal report's). A service that can place
     *        messages in time puts each such message one of its own periods after that moment,
     *        so all of them reach the wire at one constant distance from their pedals; one that
     *        cannot sends at once. None: as soon as the service can.
     * @param role a press's message may still be dropped when it cannot reach the wire soon
     *        after its moment; a release owed for a press never is.
     * @return false when the message was dropped at once: the service is not there or has gone
     *         (Serving() is false), or it cannot hold more.
     */
    virtual bool Send(std::span<const std::uint8_t> message, MessageTime when,
                      MessageRole role) = 0;

    /**
     * @brief The service takes messages: a route is made and its service is there. It may turn
     *        false at any moment (the JACK server ended), and true again when the backend finds
     *        the service back by itself (the JACK output does, while its route stands). Any
     *        thread.
     */
    virtual bool Serving() const = 0;

    /**
     * @brief Starts joining the service in the background, so that the first call finds it
     *        joined; nothing for a service that is quick to join.
     *
     * For the start-up, whose window is built meanwhile. Optional; at most once, before any
     * other call.
     */
    virtual void JoinEarly() {}

    /**
     * @brief Leaves the service for good: what was taken reaches the wire, then the port and the
     *        client close, all within a bound (a second at most, whatever the service does).
     *
     * For the shut-down; nothing is called afterwards.
     */
    virtual void Release() {}

    /**
     * @brief After Release(): a call into the service's library did not return within its
     *        bound and is still under way on a thread of the backend's, which the process's end
     *        must not wait for.
     */
    virtual bool LeftBehind() const { return false; }

    /**
     * @brief The realtime priority of the thread that puts messages on the wire, while there is
     *        one that runs at a realtime priority (the JACK client's process thread).
     */
    virtual std::optional<int> RealtimePriority() const { return std::nullopt; }
};

} // namespace quorvane
