/*
 * Runs the engine with three actors: a thread that makes one pass every millisecond under the
 * records lock, a polling thread that every 100 ms requests concentrator inputs and raises each
 * station's cycle ticks, and a 500 ms Qt timer that confirms proposed status and andon changes. A
 * pass reads, inverts and debounces inputs, stamps work ends, finds cycle edges with on-delay and
 * blocking, and proposes codes. At each new second it counts the delays down and books one second
 * of time per station. Create_gwp starts both threads blocked, Begin_gwp releases them, and
 * End_gwp stops and joins them.
 */
#include "uVA_Engine.h"

#include "uClock.h"
#include "uInputImage.h"
#include "uKTXL.h"
#include "uThreadTiming.h"
#include "uVA_Ev.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <limits>

namespace {
constexpr int kDebounce = 4;       // on after 5 consecutive passes
constexpr int kCountCap = 1 << 30; // pass counters stop here instead of overflowing
constexpr int kCycleTimeWindow = 100000; // seconds; older last cycles measure nothing

inline void countUp(int32_t& c)
{
    if (c < kCountCap)
        ++c;
}

inline bool validStation(int s) { return s >= 1 && s <= kStations; }

uint8_t roundPercent(float p)
{
    // Halves to even, as the bar bytes always were.
    const double r = std::nearbyint(static_cast<double>(p));
    if (!(r >= 0.0))
        return 0;
    return r > 255.0 ? 255 : static_cast<uint8_t>(r);
}
} // namespace

TVA_ENG::TVA_ENG(bool startTimer)
{
    // Drives timer1Timer, the confirmation tick; a proposal stands after two ticks.
    timer1 = new QTimer(this);
    timer1->setInterval(500);
    connect(timer1, &QTimer::timeout, this, &TVA_ENG::timer1Timer);
    if (startTimer && QCoreApplication::instance()) {
        timer1->start();
        // Stop it while the application still exists; the engine outlives it.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, timer1, &QTimer::stop);
    }
}

TVA_ENG::~TVA_ENG() { End_gwp(); }

// ---- threads ------------------------------------------------------------------

void TVA_ENG::setPollRequest(std::function<void()> request)
{
    std::lock_guard<std::mutex> lk(hookMutex_);
    // pollTick holds the same mutex around the call, so a request is never replaced while it runs.
    pollRequest_ = std::move(request);
}

void TVA_ENG::Create_gwp()
{
    // Only the first call starts threads; both then block in waitForStart until Begin_gwp or
    // End_gwp.
    if (created_)
        return;
    created_ = true;
    stop_.store(false);
    engineThread_ = std::thread(&TVA_ENG::engineLoop, this);
    pollThread_ = std::thread(&TVA_ENG::pollingLoop, this);
}

void TVA_ENG::Begin_gwp()
{
    if (!created_ || started_)
        return;
    started_ = true;
    {
        std::lock_guard<std::mutex> lk(gateMutex_);
        // Set under the gate mutex so that a thread between its predicate check and its wait
        // cannot miss the notify.
        gateOpen_ = true;
    }
    gate_.notify_all();
}

void TVA_ENG::End_gwp()
{
    {
        std::lock_guard<std::mutex> lk(gateMutex_);
        // Stored under the gate mutex for the same reason; the notify also ends the polling
        // thread's 100 ms wait at once. A repeated call finds nothing left to join.
        stop_.store(true);
    }
    gate_.notify_all();
    if (engineThread_.joinable())
        engineThread_.join();
    if (pollThread_.joinable())
        pollThread_.join();
}

bool TVA_ENG::waitForStart()
{
    std::unique_lock<std::mutex> lk(gateMutex_);
    gate_.wait(lk, [this] { return gateOpen_ || stop_.load(); });
    return !stop_.load();
}

void TVA_ENG::engineLoop()
{
    SetCurrentThreadPriority(TThreadPriority::Highest);
    if (!waitForStart())
        return;
    const unsigned period = FinestTimerPeriodMs();
    while (!stop_.load(std::memory_order_relaxed)) {
        {
            // The finer timer resolution is held only for the sleep, and the lock is taken after
            // it, so the lock is free between passes.
            TTimerResolutionScope fine(period);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        TRecordsLock lk(RecordsMutex());
        pass();
    }
}

void TVA_ENG::pollingLoop()
{
    SetCurrentThreadPriority(TThreadPriority::TimeCritical);
    if (!waitForStart())
        return;
    const unsigned period = FinestTimerPeriodMs();
    for (;;) {
        {
            TTimerResolutionScope fine(period);
            std::unique_lock<std::mutex> lk(gateMutex_);
            // A stop request ends the sleep at once.
            if (gate_.wait_for(lk, std::chrono::milliseconds(100), [this] { return stop_.load(); }))
                return;
        }
        pollTick();
    }
}

void TVA_ENG::pollTick()
{
    uint8_t portmode;
    {
        TRecordsLock lk(RecordsMutex());
        portmode = GlobalVar.portmode;
    }
    if (portmode >= 1 && portmode <= 4) {
        // Not under the records lock: the request waits 4 ms before writing.
        std::lock_guard<std::mutex> lk(hookMutex_);
        if (pollRequest_)
            pollRequest_();
    }
    // Raised whatever the input source; zboczeup takes and clears the count at each cycle, so the
    // count measures the cycle time in 100 ms units.
    for (int s = 1; s <= kStations; ++s)
        ccc[static_cast<size_t>(s)].fetch_add(1, std::memory_order_relaxed);
}

// ---- the engine pass ------------------------------------------------------------

void TVA_ENG::pass()
{
    // Data order: filtry debounces the image wejscia just wrote, filtryC finds edges on the
    // debounced input, and sy_an_controll proposes from the raw image.
    wejscia();
    filtry();
    timeflagonoff();
    filtryC();
    sy_an_controll();
    const double now = Now();
    if (SecondOf(now) != SecondOf(rwpOldtime))
        perSecond(now);
}

void TVA_ENG::perSecond(double now)
{
    rwpOldtime = now;
    // tcp2 counts the seconds the input has been on, for the on-delay; tiopwyl is the off-delay
    // left. While blocking lasts, tcp2 is held at 0, so the on-delay starts over when it ends.
    for (int s = 0; s <= kInputs; ++s) {
        countUp(tcp2[s]);
        if (tiopwyl[s] > 0)
            --tiopwyl[s];
        if (ti_blokada[s] > 0) {
            --ti_blokada[s];
            tcp2[s] = 0;
        }
    }
    cykl1s();
}

// ---- conditioning ---------------------------------------------------------------

void TVA_ENG::wejscia()
{
    // The whole image is written every pass, inputs above the configured count
    // as off, so that the in-place inversion below cannot accumulate on them.
    uint64_t bits = 0;
    const uint8_t portmode = GlobalVar.portmode;
    if (portmode == 0) {
        for (int i = 1; i <= kInputs; ++i)
            we_koncentratora[i] = GlobalVar.sym_input[i];
    } else {
        if (portmode <= 4) {
            // Each module gives 16 inputs, so two modules keep bits 0..31. Four keep all 64 bits
            // without a mask, since a shift by 64 is undefined. A mode above 4 leaves every input
            // off.
            bits = ConcentratorImage().inputs();
            if (portmode < 4)
                bits &= (uint64_t{1} << (16u * portmode)) - 1u;
        }
        for (int i = 1; i <= kInputs; ++i)
            we_koncentratora[i] = ((bits >> (i - 1)) & 1u) != 0;
    }
    we_koncentratora[0] = false;

    for (int s = 1; s <= kStations; ++s) {
        const TSvCfg& c = GlobalCfg.sv[s];
        if (c.rn && IsInputNr(c.weres))
            we_koncentratora[c.weres] = !we_koncentratora[c.weres];
    }

    for (int s = 1; s <= kStations; ++s) {
        const TSvCfg& c = GlobalCfg.sv[s];
        const bool on = input(c.weg) != c.weneg;
        wejscie_fizyczne[s] = on;
        // While the input is on, the off-delay is reloaded to fow seconds. With fow 3, the held
        // input drops at the third second change after the raw one, 2 to 3 s later.
        if (on)
            tiopwyl[s] = c.fow;
        wenief[s] = on || tiopwyl[s] > 0;
    }
}

void TVA_ENG::filtry()
{
    for (int s = 0; s <= kInputs; ++s) {
        countUp(tcp[s]);
        countUp(tcpWP[s]);
    }
    for (int s = 1; s <= kStations; ++s) {
        if (wenief[s]) {
            if (tcp[s] > kDebounce)
                GlobalVar.we[s] = true;
        } else {
            GlobalVar.we[s] = false;
            tcp[s] = 0;
        }
    }
    for (int i = 1; i <= kInputs; ++i) {
        if (!we_koncentratora[i]) {
            GlobalVar.wep[i] = false;
            tcpWP[i] = 0;
        } else if (tcpWP[i] > kDebounce && !GlobalVar.wep[i]) {
            GlobalVar.wep[i] = true;
            risingInput(i, Now());
        }
    }
}

void TVA_ENG::risingInput(int i, double now)
{
    for (int s = 1; s <= kStations; ++s) {
        // Resets set 2 of every station using this as its reset input, logs event kind 2 and
        // stamps the reset time.
        if (GlobalCfg.sv[s].weres == i) {
            reset_count(s, 2);
            VaEV().Add(s, 2, 0);
            GlobalCnt[s].t_reset = now;
        }
    }
    for (int s = 1; s <= kStations; ++s) {
        if (GlobalCfg.sv[s].webrak == i) {
            // A reject goes to sets 0..2 only; set 3, which InsertBarData clears for each bar, is
            // not touched.
            for (int k = 0; k <= 2; ++k)
                ++GlobalCnt[s].cs[k].braki;
        }
    }
    if (GlobalVar.pi_input_controll) {
        for (int s = 1; s <= kStations; ++s) {
            if (GlobalCfg.sv[s].wedisplay == i)
                displayPress(s);
        }
    }
}

void TVA_ENG::displayPress(int s)
{
    TGlobalVar& g = GlobalVar;
    if (g.sv_nr != s)
        g.ic_push_nr = 0;
    // Press sequence: a mode 0 station shows page 1, then page 2, then closes; any other mode
    // shows page 2, then closes. Each press that opens a page restarts the return timer.
    if (g.ic_push_nr == 0) {
        g.sv_nr = static_cast<uint8_t>(s);
        if (GlobalCfg.sv[s].mode == 0) {
            g.ic_pg_nr = 1;
            g.ic_push_nr = 1;
        } else {
            g.ic_pg_nr = 2;
            g.ic_push_nr = 2;
        }
        g.ic_ret_timer = GlobalCfg.ret_time;
    } else if (g.ic_push_nr == 1) {
        g.ic_pg_nr = 2;
        g.ic_push_nr = 2;
        g.ic_ret_timer = GlobalCfg.ret_time;
    } else if (g.ic_push_nr == 2) {
        g.ic_pg_nr = 0;
        g.ic_push_nr = 0;
        g.ic_ret_timer = 0;
    }
}

void TVA_ENG::filtryC()
{
    for (int s = 1; s <= kStations; ++s) {
        if (ti_blokada[s] != 0)
            continue;
        if (GlobalVar.we[s]) {
            // zboczeup runs only on the pass where wef rises, once the input has been on foz
            // seconds; with foz 0 that is the first debounced pass.
            if (tcp2[s] >= GlobalCfg.sv[s].foz) {
                if (!GlobalVar.wef[s])
                    zboczeup(s);
                GlobalVar.wef[s] = true;
            }
        } else {
            if (GlobalVar.wef[s]) {
                // The fall starts fb seconds of blocking, during which the input is ignored.
                ti_blokada[s] = GlobalCfg.sv[s].fb;
                zboczedown(s);
            }
            GlobalVar.wef[s] = false;
            tcp2[s] = 0;
        }
    }
}

// ---- status and andon -------------------------------------------------------------

void TVA_ENG::propose(int s, int code, bool a, bool b, Tstatus_change_flags& flags,
                      std::array<int32_t, kStations + 1>& old, uint8_t current)
{
    // Nothing is proposed while the code is already proposed or current. A new code replaces a
    // change that is still pending.
    if (old[s] == code || current == code)
        return;
    Tstatus_change_flag& f = flags[s];
    f.StatusNR = code;
    f.timer = 2;
    f.a = a;
    f.b = b;
    old[s] = code;
    f.Use = true;
}

void TVA_ENG::sy_an_controll()
{
    for (int s = 1; s <= kStations; ++s) {
        const TSvCfg& c = GlobalCfg.sv[s];
        if (!c.use)
            continue;
        TGlobalVarCrr& v = GlobalVar.v[s];

        const bool sa = input(c.statusA);
        const bool sb = input(c.statusB);
        int code = -1;
        switch (c.status) {
        // Status 3 is the one in which zboczeup counts cycles and cykl1s books work. Mode 3 reads
        // two bits: A and B give 2, A alone 3, B alone 1, neither 0.
        case 1: code = sa ? 3 : 0; break;
        case 2: code = sa ? 1 : 3; break; // input A reports the failure
        case 3: code = sa ? (sb ? 2 : 3) : (sb ? 1 : 0); break;
        default: break;
        }
        if (code >= 0)
            propose(s, code, sa, sb, sch, old_status, v.nr_status);

        const bool aa = input(c.andonA);
        const bool ab = input(c.andonB);
        code = -1;
        switch (c.andon) {
        case 1: code = aa ? 1 : 0; break;
        // A alone gives 2, B alone 1, both or neither 0; other modes propose nothing.
        case 2: code = (aa && !ab) ? 2 : (!aa && ab) ? 1 : 0; break;
        default: break;
        }
        if (code >= 0)
            propose(s, code, aa, ab, ach, old_andon, v.nr_andon);
    }
}

namespace {
// One confirmation tick of a pending change. True when the change stands:
// the inputs read now are those seen at the proposal. A change whose inputs
// moved is dropped, and the last proposal falls back to the current code so
// that the next pass proposes afresh.
bool confirmTick(Tstatus_change_flag& f, bool a, bool b, int32_t& old, uint8_t current)
{
    if (!f.Use)
        return false;
    if (f.timer > 0)
        --f.timer;
    if (f.timer > 0)
        return false;
    f.Use = false;
    if (a == f.a && b == f.b)
        return true;
    f.timer = 0;
    old = current;
    return false;
}
} // namespace

void TVA_ENG::timer1Timer()
{
    TRecordsLock lk(RecordsMutex());
    const double now = Now();
    for (int s = 1; s <= kStations; ++s) {
        const TSvCfg& c = GlobalCfg.sv[s];
        TGlobalVarCrr& v = GlobalVar.v[s];

        Tstatus_change_flag& f = sch[s];
        if (confirmTick(f, input(c.statusA), input(c.statusB), old_status[s], v.nr_status)) {
            v.nr_status = static_cast<uint8_t>(f.StatusNR);
            GlobalCnt[s].t_status = now;
            VaEV().Add(s, 1, f.StatusNR);
            // Any status but 3 clears the average cycle time until the next measured cycle sets
            // it.
            if (f.StatusNR != 3)
                GlobalCnt[s].ct_avg = 0.0f;
        }

        Tstatus_change_flag& g = ach[s];
        if (confirmTick(g, input(c.andonA), input(c.andonB), old_andon[s], v.nr_andon)) {
            v.nr_andon = static_cast<uint8_t>(g.StatusNR);
            GlobalCnt[s].t_andon = now;
            VaEV().Add(s, 4, g.StatusNR);
        }
    }
}

// ---- counting -----------------------------------------------------------------------

void TVA_ENG::zboczeup(int n)
{
    if (!validStation(n))
        return;
    const int s = n;
    if (GlobalVar.v[s].nr_status != 3)
        return;
    const TSvCfg& c = GlobalCfg.sv[s];
    TSvCnt& cnt = GlobalCnt[s];
    const double now = Now();

    // Takt mode books tt seconds of work per cycle. The +1 covers the decrement cykl1s makes
    // before testing, so tt 30 gives 30 counted seconds.
    if (c.cp == 1)
        ti_ppt[s] = c.tt + 1;
    const int32_t q = c.kr == 0 ? 1 : c.kr;
    for (TCntSet& set : cnt.cs) {
        ++set.cykle;
        set.produkt += static_cast<float>(q);
    }
    LicznikWydajnosci[s] += q;

    // Take the ticks and clear them in one step so a tick raised meanwhile
    // belongs to the next interval.
    const int32_t ticks = ccc[s].exchange(0, std::memory_order_relaxed);
    // A zero or old t_cycle lies more than 100000 s back, so the first cycle after it measures
    // nothing, though its ticks are still cleared.
    if (c.ctmode == 0 && Tmytime::SekundOdDo(cnt.t_cycle, now) < kCycleTimeWindow) {
        licznikczasucyklu[s] = ticks;
        CCdodajiWylicz(s);
        licznikczasucyklu[s] = 0;
    }

    if (c.wzn && c.wznt != 0) {
        // The stop runs from the last cycle when cp is not 0, and otherwise from the stamped end
        // of work. A stop of wznt seconds or more is logged as kind 3 with its length.
        const double t0 = c.cp != 0 ? cnt.t_cycle : cnt.t_work_end;
        // A zero stamp means the work never ended: there is no stop to report.
        const int d = Tmytime::SekundOdDo(t0, now);
        if (t0 != 0.0 && d >= c.wznt)
            VaEV().Add(s, 3, d);
    }
    if (c.msg_on)
        VaEV().Add(s, 5, 0);
    cnt.t_cycle = now;
}

void TVA_ENG::zboczedown(int n)
{
    if (validStation(n) && GlobalCfg.sv[n].msg_off)
        VaEV().Add(n, 6, 0);
}

void TVA_ENG::CCdodajiWylicz(int nr)
{
    if (!validStation(nr))
        return;
    auto& h = pomiarycyklu[nr];
    h[0] = h[1];
    h[1] = h[2];
    h[2] = licznikczasucyklu[nr];
    // Averages the nonzero entries among the last three and converts 100 ms ticks to seconds: {0,
    // 52, 48} gives 100 / 2 / 10 = 5.0 s. When all three are zero, ct_avg keeps its value.
    int n = 0;
    int64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        if (h[i] != 0) {
            ++n;
            sum += h[i];
        }
    }
    if (n > 0)
        GlobalCnt[nr].ct_avg = static_cast<float>(sum) / static_cast<float>(n) / 10.0f;
}

void TVA_ENG::timeflagonoff()
{
    double now = 0.0;
    for (int s = 1; s <= kStations; ++s) {
        if (timebeginflag[s]) {
            flagatonoff[s] = true;
        } else if (flagatonoff[s]) {
            // Now() is read at most once per pass, and only when some station's work flag has
            // fallen since the last pass.
            if (now == 0.0)
                now = Now();
            GlobalCnt[s].t_work_end = now;
            flagatonoff[s] = false;
        }
    }
}

void TVA_ENG::cykl1s()
{
    const double now = Now();
    for (int s = 1; s <= kStations; ++s) {
        const TSvCfg& c = GlobalCfg.sv[s];
        TSvCnt& cnt = GlobalCnt[s];
        TGlobalVarCrr& v = GlobalVar.v[s];

        const uint8_t st = v.nr_status;
        // Outside status 3, the second goes to the status's own category (codes below 8), only the
        // red lamp is lit, and the work flag is left as it was.
        if (st != 3) {
            if (st < 8) {
                for (TCntSet& set : cnt.cs)
                    ++set.czas[st];
            }
            v.lamp_r = true;
            v.lamp_y = false;
            v.lamp_g = false;
            continue;
        }

        const int m = c.tmp == 0 ? 1 : c.tmp;
        // Work ended less than tmp seconds ago (1 when tmp is 0); a zero stamp is never recent.
        const bool recent = cnt.t_work_end != 0.0 && Tmytime::SekundOdDo(cnt.t_work_end, now) < m;

        v.lamp_g = timebeginflag[s];
        v.lamp_y = !timebeginflag[s] && recent;
        v.lamp_r = !v.lamp_g && !v.lamp_y;

        // cp 0 works while the cycle input is on; cp 1 works for the takt seconds after each
        // cycle. Any other cp leaves the flag unchanged and books no work. The lamps above used
        // the previous second's flag.
        if (c.cp == 0) {
            if (GlobalVar.wef[s]) {
                for (TCntSet& set : cnt.cs)
                    ++set.czas[3];
            }
            timebeginflag[s] = GlobalVar.wef[s];
        } else if (c.cp == 1) {
            if (ti_ppt[s] > 0)
                --ti_ppt[s];
            if (ti_ppt[s] != 0) {
                for (TCntSet& set : cnt.cs)
                    ++set.czas[3];
            }
            timebeginflag[s] = ti_ppt[s] != 0;
        }

        bool micro = false;
        // Out of work, a second inside the micro-stop window goes to category 4, and any other
        // second to 5.
        if (!timebeginflag[s] && recent) {
            for (TCntSet& set : cnt.cs)
                ++set.czas[4];
            micro = true;
        }
        if (!timebeginflag[s] && !micro) {
            for (TCntSet& set : cnt.cs)
                ++set.czas[5];
        }
    }
}

void TVA_ENG::reset_count(int nr, int nrc)
{
    if (!validStation(nr) || nrc < 0 || nrc > 5)
        return;
    TCntSet& set = GlobalCnt[nr].cs[nrc];
    set.cykle = 0;
    set.produkt = 0.0f;
    set.braki = 0;
    for (int32_t& t : set.czas)
        t = 0;
}

void TVA_ENG::InsertBarData(int nrsv)
{
    if (!validStation(nrsv))
        return;
    TSvCnt& cnt = GlobalCnt[nrsv];
    for (int i = 0; i < 23; ++i)
        cnt.bars[i] = cnt.bars[i + 1];
    // CalcPercent must run before set 3 is cleared below. Its shares are rounded half to even and
    // clamped to 0..255 for the newest bar, bars[23].
    CalcPercent(nrsv);
    const auto& p = GlobalVar.v[nrsv].ct[3].sttime_p;
    THourBar b{};
    b.hour = static_cast<uint8_t>(HourOf(Now()));
    b.p0 = roundPercent(p[0]);
    b.p1 = roundPercent(p[1]);
    b.p2 = roundPercent(p[2]);
    b.p3 = roundPercent(p[3]);
    cnt.bars[23] = b;
    reset_count(nrsv, 3);
}

TVA_ENG& VA_ENG()
{
    static TVA_ENG e;
    return e;
}
