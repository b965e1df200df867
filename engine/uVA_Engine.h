#pragma once
// The production engine: input conditioning, status and andon proposals and
// their confirmation, counting, time accounting and hourly bars.
//
// Threads: the engine thread runs pass() about once a millisecond and holds
// RecordsMutex() for each pass; the polling thread raises `ccc` (atomic) and
// calls the request hook without the lock. The confirmation step
// (timer1Timer) takes the lock itself. reset_count, InsertBarData and every
// other public step expect the caller to hold it, as does reading or clearing
// LicznikWydajnosci.
#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "uVABase.h"

class QTimer;

// One pending status or andon change of a station.
struct Tstatus_change_flag {
    bool Use = false;      // a change is pending
    int32_t StatusNR = 0;  // the proposed code
    uint8_t timer = 0;     // confirmation ticks left
    bool a = false;        // input A at the time of the proposal
    bool b = false;        // input B at the time of the proposal
};
using Tstatus_change_flags = std::array<Tstatus_change_flag, kStations + 1>;

class TVA_ENG : public QObject {
    Q_OBJECT
public:
    // startTimer false leaves the 500 ms confirmation timer stopped, for tests
    // that call timer1Timer() themselves. The timer also stays stopped when
    // there is no application object yet.
    explicit TVA_ENG(bool startTimer = true);
    ~TVA_ENG() override;

    // ---- threads ------------------------------------------------------------
    void Create_gwp(); // engine and polling thread, waiting; once per run
    void Begin_gwp();  // let them run; once per run
    void End_gwp();    // stop and join both; they are never started again

    // Called by the polling thread after each 100 ms sleep when a concentrator
    // is configured (portmode 1..4); wired to the serial link's request.
    void setPollRequest(std::function<void()> request);

    // ---- steps, each callable from a test with the clock set ----------------
    void pass();          // one engine loop pass without its sleep (lock held)
    void timer1Timer();   // confirmation step; takes RecordsMutex itself
    void pollTick();      // polling cycle after its sleep: request hook, ccc ticks

    void wejscia();
    void filtry();
    void filtryC();
    void timeflagonoff();
    void sy_an_controll();
    void cykl1s();
    void zboczeup(int n);
    void zboczedown(int n);
    void CCdodajiWylicz(int nr);
    void reset_count(int nr, int nrc);
    void InsertBarData(int nrsv);

    // ---- state (guarded by RecordsMutex, except ccc) -------------------------
    // Per input 1..64 or per station slot 1..64 (1..12 are stations); slot 0 unused.
    std::array<bool, kInputs + 1> we_koncentratora{};
    std::array<bool, kInputs + 1> wejscie_fizyczne{};
    std::array<int32_t, kInputs + 1> tiopwyl{};
    std::array<bool, kInputs + 1> wenief{};
    std::array<int32_t, kInputs + 1> tcp{};
    std::array<int32_t, kInputs + 1> tcpWP{};
    std::array<int32_t, kInputs + 1> tcp2{};
    std::array<int32_t, kInputs + 1> ti_blokada{};
    double rwpOldtime = 0.0;

    Tstatus_change_flags sch{};
    Tstatus_change_flags ach{};
    std::array<int32_t, kStations + 1> old_status{};
    std::array<int32_t, kStations + 1> old_andon{};

    std::array<bool, kInputs + 1> timebeginflag{};
    std::array<bool, kInputs + 1> flagatonoff{};
    std::array<int32_t, kInputs + 1> ti_ppt{};
    std::array<std::atomic<int32_t>, kInputs + 1> ccc{}; // 100 ms ticks, raised by the polling thread
    std::array<int32_t, kInputs + 1> licznikczasucyklu{};
    std::array<std::array<int32_t, 10>, kInputs + 1> pomiarycyklu{};
    std::array<int32_t, kInputs + 1> LicznikWydajnosci{};

    QTimer* timer1 = nullptr;

private:
    bool input(unsigned nr) const { return IsInputNr(nr) && we_koncentratora[nr]; }
    void perSecond(double now);
    void risingInput(int i, double now);
    void displayPress(int s);
    void propose(int s, int code, bool a, bool b, Tstatus_change_flags& flags,
                 std::array<int32_t, kStations + 1>& old, uint8_t current);
    void engineLoop();
    void pollingLoop();
    bool waitForStart();

    std::function<void()> pollRequest_;
    std::mutex hookMutex_;

    std::thread engineThread_;
    std::thread pollThread_;
    bool created_ = false;  // window thread only
    bool started_ = false;  // window thread only
    std::mutex gateMutex_;  // start gate and the polling sleep
    std::condition_variable gate_;
    bool gateOpen_ = false;
    std::atomic<bool> stop_{false};
};

TVA_ENG& VA_ENG();
