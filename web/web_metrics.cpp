#include "web/web_metrics.h"

#include "support/date_time.h"
#include "plant/payloads.h"
#include "support/version.h"
#include "web/prometheus_exposition.h"
#include "web/wall_feed.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

namespace andon {

namespace {

const char* categoryName(int category)
{
    static const char* const names[6] = {"planned_stop", "failure", "setup", "work", "micro_stop", "unexplained"};
    return category >= 0 && category < 6 ? names[category] : "unknown";
}

// A stored time stamp (local time) as seconds since the Unix epoch.
double unixSeconds(double dt)
{
    const DateParts p = decodeDateTime(dt);
    const QDateTime t(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec), Qt::LocalTime);
    return t.isValid() ? static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// Counters are stored as signed words that wrap; the exposition shows their
// unsigned value so that a counter never goes below zero.
double counterValue(int32_t stored) { return static_cast<double>(static_cast<uint32_t>(stored)); }

QString stationLabel(int s) { return QString::number(s); }

// One family with a sample per active station (and per whatever `each` adds).
template <class Each>
void perStation(Exposition& x, const BoardState& state, const char* name, const char* type, const char* help, Each each)
{
    x.family(name, type, help);
    for (int s = 1; s <= kStations; ++s) {
        if (state.station(s).active)
            each(s);
    }
}

// The current shift's OEE, targets and calls, the same figures the JSON
// carries. Prometheus has no null: an unknown figure has no sample.
void shiftFigureFamilies(Exposition& x, const BoardState& state)
{
    PerStation<std::optional<ShiftFigures>> figures;
    for (int s = 1; s <= kStations; ++s)
        if (state.station(s).active)
            figures[static_cast<size_t>(s)] = currentShiftFigures(state, s);
    const auto each = [&](const char* name, const char* help, auto samples) {
        perStation(x, state, name, "gauge", help, [&](int s) {
            if (const auto& f = figures[static_cast<size_t>(s)])
                samples(s, *f);
        });
    };
    const auto optionalSample = [&](const char* name, std::initializer_list<Label> labels,
                                    const std::optional<double>& v) {
        if (v)
            x.sample(name, labels, *v);
    };
    each("andon_station_oee", "The current shift's OEE and its factors, as fractions (1 is 100 %).",
         [&](int s, const ShiftFigures& f) {
             const std::pair<const char*, const std::optional<double>&> factors[] = {{"availability", f.availability},
                                                                                     {"performance", f.performance},
                                                                                     {"quality", f.quality},
                                                                                     {"oee", f.oee}};
             for (const auto& [factor, value] : factors)
                 optionalSample("andon_station_oee",
                                {{"station", stationLabel(s)}, {"factor", QString::fromLatin1(factor)}}, value);
         });
    each("andon_station_target_parts",
         "Parts the current shift should give: so far, in the whole shift, and the forecast at the present rate.",
         [&](int s, const ShiftFigures& f) {
             const std::pair<const char*, const std::optional<double>&> kinds[] = {
                 {"so_far", f.targetSoFar}, {"shift", f.shiftTarget}, {"forecast", f.forecast}};
             for (const auto& [kind, value] : kinds)
                 optionalSample("andon_station_target_parts",
                                {{"station", stationLabel(s)}, {"kind", QString::fromLatin1(kind)}}, value);
         });
    each("andon_station_calls", "Andon calls of each kind in the current shift.", [&](int s, const ShiftFigures& f) {
        for (AndonCall call : {AndonCall::Help, AndonCall::TechnicalHelp})
            x.sample("andon_station_calls",
                     {{"station", stationLabel(s)}, {"call", QString::fromLatin1(andonName(call))}},
                     f.call(call).count);
    });
    each("andon_station_call_open_seconds", "How long the open andon call of each kind has waited.",
         [&](int s, const ShiftFigures& f) {
             for (AndonCall call : {AndonCall::Help, AndonCall::TechnicalHelp})
                 optionalSample("andon_station_call_open_seconds",
                                {{"station", stationLabel(s)}, {"call", QString::fromLatin1(andonName(call))}},
                                f.call(call).openSeconds);
         });
}

void stationFamilies(Exposition& x, const BoardState& state, double now)
{
    perStation(x, state, "andon_station_info", "gauge", "The active stations, 1 each, with their names.", [&](int s) {
        const StationConfig& c = state.station(s);
        x.sample("andon_station_info",
                 {{"station", stationLabel(s)},
                  {"name", c.name.get()},
                  {"short", c.shortName.get()},
                  {"mode", QString::fromLatin1(c.mode == StationMode::Machine ? "machine" : "events_only")}},
                 1);
    });
    perStation(x, state, "andon_station_status", "gauge", "1 for the status the station is in, 0 for the others.",
               [&](int s) {
                   for (int code = 0; code < 4; ++code) {
                       const auto st = static_cast<StationStatus>(code);
                       x.sample("andon_station_status",
                                {{"station", stationLabel(s)}, {"status", QString::fromLatin1(statusName(st))}},
                                state.liveOf(s).status == st ? 1 : 0);
                   }
               });
    // clang-format off
    perStation(x, state, "andon_station_andon", "gauge", "1 for the andon call in force, 0 for the others.", [&](int s) {
        for (int code = 0; code < 3; ++code) {
            const auto call = static_cast<AndonCall>(code);
            x.sample("andon_station_andon",
                     {{"station", stationLabel(s)}, {"call", QString::fromLatin1(andonName(call))}},
                     state.liveOf(s).andon == call ? 1 : 0);
        }
    });

    perStation(x, state, "andon_station_status_age_seconds", "gauge", "Seconds since the station's status last changed.",
               // clang-format on
               [&](int s) {
                   const double since = state.countersOf(s).statusSince;
                   x.sample("andon_station_status_age_seconds", {{"station", stationLabel(s)}},
                            since > 0 ? secondsBetween(since, now) : 0);
               });
    perStation(x, state, "andon_station_andon_age_seconds", "gauge",
               "Seconds since the station's andon call last changed (how long the call in force has waited).",
               [&](int s) {
                   const double since = state.countersOf(s).andonSince;
                   x.sample("andon_station_andon_age_seconds", {{"station", stationLabel(s)}},
                            since > 0 ? secondsBetween(since, now) : 0);
               });

    // The shift's figures start again at each shift change: gauges. The
    // lifetime figures only grow (wrapping aside): counters.
    const auto shiftGauge = [&](const char* name, const char* help, auto value) {
        perStation(x, state, name, "gauge", help, [&](int s) {
            x.sample(name, {{"station", stationLabel(s)}}, value(state.countersOf(s).set(CounterSet::Shift)));
        });
    };
    const auto lifetimeCounter = [&](const char* name, const char* help, auto value) {
        perStation(x, state, name, "counter", help, [&](int s) {
            x.sample(name, {{"station", stationLabel(s)}}, value(state.countersOf(s).set(CounterSet::Total)));
        });
    };
    const auto cycles = [](const CounterSetRecord& r) { return counterValue(r.cycles); };
    const auto parts = [](const CounterSetRecord& r) { return partsOf(r); };
    const auto rejects = [](const CounterSetRecord& r) { return counterValue(r.rejects); };
    shiftGauge("andon_station_shift_cycles", "Cycles counted in the current shift.", cycles);
    shiftGauge("andon_station_shift_parts", "Parts counted in the current shift.", parts);
    shiftGauge("andon_station_shift_rejects", "Rejects counted in the current shift.", rejects);
    lifetimeCounter("andon_station_cycles_total", "Cycles counted since the counters were started.", cycles);
    lifetimeCounter("andon_station_parts_total", "Parts counted since the counters were started.", parts);
    lifetimeCounter("andon_station_rejects_total", "Rejects counted since the counters were started.", rejects);
    const auto categories = [&](const char* name, const char* type, const char* help, CounterSet set) {
        perStation(x, state, name, type, help, [&](int s) {
            const CounterSetRecord& r = state.countersOf(s).set(set);
            for (int cat = 0; cat < 6; ++cat)
                x.sample(name, {{"station", stationLabel(s)}, {"category", QString::fromLatin1(categoryName(cat))}},
                         counterValue(r.secondsIn[cat]));
        });
    };
    categories("andon_station_shift_status_seconds", "gauge",
               "Seconds accounted to each time category in the current shift.", CounterSet::Shift);
    categories("andon_station_status_seconds_total", "counter",
               "Seconds accounted to each time category since the counters were started.", CounterSet::Total);
    perStation(x, state, "andon_station_cycle_time_seconds", "gauge", "The station's average cycle time.", [&](int s) {
        x.sample("andon_station_cycle_time_seconds", {{"station", stationLabel(s)}},
                 static_cast<double>(state.countersOf(s).averageCycleSeconds));
    });
    perStation(x, state, "andon_station_rate_per_second", "gauge", "The station's output rate in parts per second.",
               [&](int s) {
                   x.sample("andon_station_rate_per_second", {{"station", stationLabel(s)}},
                            state.countersOf(s).ratePerHour / 3600.0);
               });
    shiftFigureFamilies(x, state);
}

void linkFamilies(Exposition& x, const BoardFacts& f)
{
    const bool concentrator = f.port.usesConcentrator();
    const QString mode = concentrator ? QStringLiteral("%1in").arg(f.port.modules * 16) : QStringLiteral("simulator");
    x.family("andon_link_up", "gauge",
             "1 while the inputs arrive (always with the simulator), 0 while the link is lost.");
    x.sample("andon_link_up", {{"mode", mode}}, !concentrator || !f.linkLost ? 1 : 0);
    x.family("andon_link_good_frames_total", "counter", "Good frames from the concentrator since the start.");
    x.sample("andon_link_good_frames_total", {}, counterValue(f.goodFrames));
    x.family("andon_link_bad_frames_total", "counter", "Damaged frames from the concentrator since the start.");
    x.sample("andon_link_bad_frames_total", {}, counterValue(f.badFrames));
    x.family("andon_link_seconds_since_frame", "gauge", "Seconds since the concentrator's last good frame.");
    x.sample("andon_link_seconds_since_frame", {}, concentrator ? f.secondsSinceFrame : 0);
}

// Left out while MQTT is off: a board that publishes nothing has no delivery
// to watch, and an alert on a lost broker must not fire for it. A board whose
// [mqtt] settings cannot work shows as not connected.
void mqttFamilies(Exposition& x, const BoardState* state, const MqttHealth& h)
{
    x.family("andon_mqtt_connected", "gauge", "1 while the board has a session with the MQTT broker.");
    x.sample("andon_mqtt_connected", {}, h.state == MqttState::Connected ? 1 : 0);
    x.family("andon_mqtt_backlog_events", "gauge",
             "Logged events the broker has not yet acknowledged, per active station.");
    for (int s = 1; s <= kStations; ++s) {
        const int32_t backlog = h.backlog[static_cast<size_t>(s)];
        if (backlog >= 0 && (!state || state->station(s).active))
            x.sample("andon_mqtt_backlog_events", {{"station", stationLabel(s)}}, backlog);
    }
    x.family("andon_mqtt_published_total", "counter", "Events handed to the broker (again after a lost connection).");
    x.sample("andon_mqtt_published_total", {}, static_cast<double>(h.eventsPublished));
    x.family("andon_mqtt_acknowledged_total", "counter", "Events the broker acknowledged.");
    x.sample("andon_mqtt_acknowledged_total", {}, static_cast<double>(h.eventsAcknowledged));
    x.family("andon_mqtt_reconnects_total", "counter", "Sessions with the broker made again after the first.");
    x.sample("andon_mqtt_reconnects_total", {}, static_cast<double>(h.reconnects));
    if (h.lastAckTime > 0) {
        x.family("andon_mqtt_last_ack_timestamp_seconds", "gauge",
                 "When the broker last acknowledged a message (Unix time).");
        x.sample("andon_mqtt_last_ack_timestamp_seconds", {}, unixSeconds(h.lastAckTime));
    }
}

void boardFamilies(Exposition& x, const WallFrame* frame, const WebFigures& w)
{
    x.family("andon_board_uptime_seconds", "gauge", "Seconds since the board started.");
    x.sample("andon_board_uptime_seconds", {}, w.uptimeSeconds);
    if (frame) {
        const BoardFacts& f = frame->facts;
        x.family("andon_board_last_save_ok", "gauge", "1 when the newest save of the counters succeeded.");
        x.sample("andon_board_last_save_ok", {}, f.lastSaveOk ? 1 : 0);
        x.family("andon_board_save_failures_total", "counter", "Saves of the counters that failed since the start.");
        x.sample("andon_board_save_failures_total", {}, f.saveFailures);
        if (f.lastSaveTime > 0) {
            x.family("andon_board_last_save_timestamp_seconds", "gauge",
                     "When the newest successful save of the counters ended (Unix time).");
            x.sample("andon_board_last_save_timestamp_seconds", {}, unixSeconds(f.lastSaveTime));
        }
    }
    if (w.engineAgeSeconds >= 0) {
        x.family("andon_engine_last_pass_age_seconds", "gauge", "Seconds since the engine's last pass.");
        x.sample("andon_engine_last_pass_age_seconds", {}, w.engineAgeSeconds);
    }
    if (w.tickAgeSeconds >= 0) {
        x.family("andon_board_last_tick_age_seconds", "gauge", "Seconds since the board's last tick.");
        x.sample("andon_board_last_tick_age_seconds", {}, w.tickAgeSeconds);
    }
    x.family("andon_web_requests_total", "counter", "Requests the web wall answered, by endpoint.");
    for (const auto& [endpoint, count] : w.requests)
        x.sample("andon_web_requests_total", {{"endpoint", QString::fromLatin1(endpoint)}}, static_cast<double>(count));
    x.family("andon_web_images_encoded_total", "counter", "Wall and detail pictures encoded to PNG.");
    x.sample("andon_web_images_encoded_total", {}, static_cast<double>(w.imagesEncoded));
    x.family("andon_web_open_connections", "gauge", "Connections to the web wall now open.");
    x.sample("andon_web_open_connections", {}, w.openConnections);
    x.family("andon_web_event_streams", "gauge", "Event streams (/events) now open.");
    x.sample("andon_web_event_streams", {}, w.openEventStreams);
    x.family("andon_web_events_sent_total", "counter", "Events written to the event streams.");
    x.sample("andon_web_events_sent_total", {}, static_cast<double>(w.eventsSent));
    x.family("andon_web_refused_connections_total", "counter",
             "Connections refused or cut off: too many open, a request too large or too slow, answers not "
             "read, too many event streams.");
    for (const auto& [reason, count] : w.refused)
        x.sample("andon_web_refused_connections_total", {{"reason", QString::fromLatin1(reason)}},
                 static_cast<double>(count));
    x.family("andon_build_info", "gauge",
             "The build: the board's version, Qt it was built with and runs on, and the compiler.");
    x.sample(
        "andon_build_info",
        {
            {"version", QString::fromLatin1(kVersion)}, {"qt_build", QStringLiteral(QT_VERSION_STR)},
                {"qt", QString::fromLatin1(qVersion())},
#if defined(__clang__)
            {
                "compiler", QStringLiteral("clang " __clang_version__)
            }
        },
#elif defined(__GNUC__)
            {
                "compiler", QStringLiteral("gcc " __VERSION__)
            }
        },
#else
            {
                "compiler", QStringLiteral("unknown")
            }
        },
#endif
        1);
}

} // namespace

QByteArray metricsText(const WallFrame* frame, const WebFigures& figures)
{
    Exposition x;
    if (frame && frame->state) {
        stationFamilies(x, *frame->state, figures.now);
        linkFamilies(x, frame->facts);
    }
    if (figures.mqtt && figures.mqtt->state != MqttState::Off)
        mqttFamilies(x, frame ? frame->state.get() : nullptr, *figures.mqtt);
    boardFamilies(x, frame, figures);
    return x.take();
}

} // namespace andon
