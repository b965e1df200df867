#pragma once
// A board with empty records, a set clock and its own engine (timer stopped):
// tests drive raw inputs pass by pass and step the clock themselves.
#include "uClock.h"
#include "uInputImage.h"
#include "uKTXL.h"
#include "uVABase.h"
#include "uVA_Engine.h"
#include "uVA_Ev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetRecords();
        ConcentratorImage().clear();
        std::memset(VaEV().lock_timer, 0, sizeof VaEV().lock_timer);
        GlobalVar.portmode = 0;
        GlobalCfg.ret_time = 60;
        eng = std::make_unique<TVA_ENG>(false);
    }
    void TearDown() override { ConcentratorImage().clear(); }

    // An active machine station counting on input `weg`, always working.
    TSvCfg& station(int s, int weg)
    {
        TSvCfg& c = GlobalCfg.sv[s];
        c.use = true;
        c.weg = static_cast<uint16_t>(weg);
        c.kr = 1;
        c.tt = 10;
        c.tmp = 10;
        c.wznt = 600;
        GlobalVar.v[s].nr_status = 3;
        return c;
    }

    void in(int nr, bool on) { GlobalVar.sym_input[nr] = on; }

    // One engine pass after stepping the clock by ms.
    void pass(double ms = 1.0)
    {
        clock.advanceMs(ms);
        TRecordsLock lk(RecordsMutex());
        eng->pass();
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
        const double t0 = Now();
        for (int i = 0; i < static_cast<int>(limit * 100.0); ++i) {
            pass(10.0);
            if (pred())
                return (Now() - t0) * 86400.0;
        }
        return -1.0;
    }

    static int events(int s)
    {
        int n = 0;
        for (int i = 1; i <= kEvents; ++i)
            n += GlobalCnt[s].ev[i].kind != 0 ? 1 : 0;
        return n;
    }
    static const TEvEntry& ev(int s, int i) { return GlobalCnt[s].ev[i]; }

    // Starts on a whole second so that second boundaries fall on round times.
    TClockOverride clock{EncodeDateTime(2025, 3, 3, 8, 0, 0)};
    std::unique_ptr<TVA_ENG> eng;
};
