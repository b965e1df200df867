#pragma once
// What every client of the plant's broker sets before it connects: MQTT
// 3.1.1, the login and TLS of its [mqtt] settings. The board's publisher
// and the plant view share it, so both reach a broker the same way.
#include <QString>

#include "plant/plant_settings.h"

struct mosquitto;

namespace andon {

// MOSQ_ERR_SUCCESS, or the library's error code of the TLS setup.
int setUpMqttClient(struct mosquitto* mosq, const MqttSettings& settings);

} // namespace andon
