#pragma once
// Turns frequent calls of testing() into one event per change of the clock's
// seconds field and four slower program timers counting detected seconds.
#include <array>
#include <cstdint>
#include <functional>

class Tstimer {
public:
    using TNotify = std::function<void(Tstimer*)>;

    Tstimer();

    void testing();

    // Program timers 1..4 (index 0 unused), as the owner configures them.
    void setPeriod(int n, int32_t seconds) { fti_prog[static_cast<size_t>(n)] = seconds; }
    void setEnabled(int n, bool on) { enableprog[static_cast<size_t>(n)] = on; }
    int32_t period(int n) const { return fti_prog[static_cast<size_t>(n)]; }
    bool enabled(int n) const { return enableprog[static_cast<size_t>(n)]; }
    int32_t counter(int n) const { return liczprog[static_cast<size_t>(n)]; }

    TNotify OnSec1;
    std::array<TNotify, 5> OnProg; // OnProg[1..4]

    double oldtime = 0.0;
    double starttime = 0.0;
    int32_t lti_prog1 = 0;
    std::array<int32_t, 5> consec{}; // consec1..4, counted and never read

protected:
    virtual void DoProg(int n);
    virtual void DoSec1();

private:
    std::array<int32_t, 5> liczprog{};
    std::array<int32_t, 5> fti_prog{};
    std::array<bool, 5> enableprog{};
};
