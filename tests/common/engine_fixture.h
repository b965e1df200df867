#pragma once
// An engine over empty records with a set clock, driven pass by pass: tests
// set simulated inputs and step the clock themselves.
//
// With ANDON_ENGINE_PASSES=when-needed the fixture runs a pass only where the
// engine thread in its waking mode would: after an input change, a
// confirmation or a new input image, at a new second, and while the engine
// is settling. Every table then checks that skipping the idle passes changes
// nothing.
#include "common/engine_rig.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

class EngineTest : public ::testing::Test, protected andon::EngineRig {
protected:
    void SetUp() override
    {
        state.config.returnSeconds = 60;
        image.setPublishListener([this] { inputsChanged = true; });
    }

    static bool onlyNeededPasses()
    {
        const char* v = std::getenv("ANDON_ENGINE_PASSES");
        return v && std::strcmp(v, "when-needed") == 0;
    }

    void in(int nr, bool on)
    {
        state.live.simulatedInputs[static_cast<size_t>(nr)] = on;
        inputsChanged = true;
    }
    // Where inputs come from; a change the next pass must see.
    void setModules(int modules)
    {
        engine.setInputModules(static_cast<uint8_t>(modules));
        inputsChanged = true;
    }
    bool input(int nr) const { return state.live.simulatedInputs[static_cast<size_t>(nr)]; }

    // One engine pass after stepping the clock by ms.
    void pass(double ms = 1.0)
    {
        clock.advanceMs(ms);
        andon::RecordsLock lk(mutex);
        const double now = andon::currentTime();
        if (onlyNeededPasses() && !inputsChanged && !engine.settling(lk) &&
            andon::secondOf(now) == andon::secondOf(lastPass))
            return; // the waking engine sleeps here
        engine.pass(lk);
        inputsChanged = false;
        lastPass = now;
    }
    void passes(int n, double ms = 1.0)
    {
        for (int i = 0; i < n; ++i)
            pass(ms);
    }
    // Runs for `seconds` of clock time in 10 ms passes.
    void run(double seconds)
    {
        const int n = static_cast<int>(seconds * 100.0 + 0.5);
        passes(n, 10.0);
    }
    // Runs 10 ms passes until the predicate holds; returns the seconds taken
    // (or a negative value when it did not hold within `limit` seconds).
    template <class F>
    double runUntil(F pred, double limit)
    {
        const double t0 = andon::currentTime();
        for (int i = 0; i < static_cast<int>(limit * 100.0); ++i) {
            pass(10.0);
            if (pred())
                return (andon::currentTime() - t0) * 86400.0;
        }
        return -1.0;
    }
    // One confirmation tick.
    void confirm()
    {
        andon::RecordsLock lk(mutex);
        engine.confirmPending(lk);
        inputsChanged = true; // the board wakes the engine after a confirmation
    }
    void resetSet(int s, andon::CounterSet set)
    {
        andon::RecordsLock lk(mutex);
        engine.resetCounterSet(lk, s, set);
    }
    void closeHourBar(int s)
    {
        andon::RecordsLock lk(mutex);
        engine.closeHourBar(lk, s);
    }
    void addEvent(int s, andon::EventKind kind, int value = 0)
    {
        andon::RecordsLock lk(mutex);
        log.add(lk, s, kind, value);
    }

    int events(int s) const
    {
        int n = 0;
        for (int i = 1; i <= andon::kEvents; ++i)
            n += state.countersOf(s).events[i].kind != andon::EventKind::Empty ? 1 : 0;
        return n;
    }
    const andon::EventEntry& ev(int s, int i) const { return state.countersOf(s).events[i]; }
    andon::StationCounters& counters(int s) { return state.countersOf(s); }
    andon::StationLive& live(int s) { return state.liveOf(s); }

    // Starts on a whole second so that second boundaries fall on round times.
    andon::ClockOverride clock{andon::encodeDateTime(2025, 3, 3, 8, 0, 0)};
    bool inputsChanged = true;
    double lastPass = 0.0;
};
