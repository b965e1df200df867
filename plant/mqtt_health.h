#pragma once
// What the MQTT publisher tells operations about its delivery, as one copy
// taken under the publisher's own small lock: /metrics and /healthz read it
// on the web server's thread without touching the board's lock.
#include <cstdint>

#include "records/records.h"

namespace andon {

enum class MqttState {
    Off,           // no broker named in andon.ini
    Misconfigured, // a broker named, but the settings cannot work
    Connecting,    // the first attempt, not yet answered
    Connected,
    Disconnected, // lost or refused; tried again with a pause
};

// "off", "misconfigured", "connecting", "connected", "disconnected"
const char* mqttStateName(MqttState s);

struct MqttHealth {
    MqttState state = MqttState::Off;
    int64_t eventsPublished = 0;    // handed to the broker (again after a reconnect)
    int64_t eventsAcknowledged = 0; // acknowledged by the broker (PUBACK)
    int64_t reconnects = 0;         // sessions made again after the first
    double lastAckTime = 0.0;       // the project's clock at the broker's newest acknowledgement; 0: none yet
    // Per active station, the logged events the broker has not yet
    // acknowledged; -1 for a station that is not active or not yet counted.
    PerStation<int32_t> backlog = unknownBacklog();

    static PerStation<int32_t> unknownBacklog()
    {
        PerStation<int32_t> b;
        b.fill(-1);
        return b;
    }
};

} // namespace andon
