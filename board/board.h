#pragma once
// The Board owns everything the andon board knows and does: the three records
// and their lock, the input image, the engine, the serial link, the event log,
// the shift calendar and the seconds ticker. It starts, stops and saves, runs
// the per-second and per-tick work of the display loop, and hands out copies
// of the records for drawing and saving. No widgets.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "counters_writer.h"
#include "engine_runner.h"
#include "event_log.h"
#include "input_image.h"
#include "live_state.h"
#include "port_settings.h"
#include "production_engine.h"
#include "records_lock.h"
#include "second_ticker.h"
#include "serial_link.h"
#include "shift_calendar.h"

class QTimer;

namespace andon {

struct BoardOptions {
    // Save the counters every 121 detected seconds (off in tests that run days).
    bool periodicSave = true;
    // The 500 ms confirmation timer; tests that call confirm() themselves turn it off.
    bool confirmationTimer = true;
    // Write the counters on a thread of their own, so the display tick never
    // waits for the disk; off writes them on the caller's thread (the old way).
    bool backgroundSave = true;
    // Writes one counters record; empty writes the two counters files. Tests
    // wrap it to see where and what is written.
    CountersWriter::WriteFunction writeCounters = {};
    // The engine's classic 1 ms loop instead of waking only when needed (for
    // measurements that compare the two).
    bool classicEngineLoop = false;
    // Test-only (the crash tests), negative off: saves once at the start and
    // on every display tick instead of every 121 s, reports each step of each
    // save on stderr ("save-step FILE STEP RECORD", RECORD a hash of what is
    // written) and pauses this many milliseconds after it, so that a test can
    // kill the board anywhere in a save and tell where the kill fell.
    int saveStressPauseMs = -1;
};

class Board : public QObject {
    Q_OBJECT
public:
    static constexpr int kSavePeriodSeconds = 120; // saves on every 121st second

    explicit Board(BoardOptions options = {});
    ~Board() override;

    // ---- start-up, in this order -------------------------------------------------
    // Configuration, port settings, the panel count, the initial status.
    void loadConfiguration();
    // The shift scheme and the shift file.
    void loadShiftState();
    // false when neither counters file can be read: the program must end unsaved.
    bool loadCounters();
    // Opens the concentrator's port; true in simulator mode. On failure the
    // link is marked lost and the caller shows the message, the only one:
    // from then on the per-second supervision retries the port quietly, as it
    // does when the device vanishes later.
    bool openPort();
    // Logs the restart of every active station.
    void logRestart();
    // Engine and polling threads, the poll hook, the confirmation timer.
    void startEngine();

    // ---- running ---------------------------------------------------------------------
    // The first half of a display tick: the seconds ticker with its per-second
    // work (event lock, return timer, hourly bars at minute 58, link
    // supervision and reopening) and the periodic save.
    void tick();
    // The last part of a display tick: a shift change logs the summaries of
    // the ended shift and clears every station's shift counters.
    void advanceShift();
    // One confirmation tick (the 500 ms timer calls it).
    void confirm();
    // Sets one of the simulator's inputs (the simulator window) and wakes the engine.
    void setSimulatedInput(int input, bool on);
    // The output rate per hour of every station measured over `base`, from
    // the products counted since its last update (the ticker calls it every
    // 181, 361 and 1801 seconds).
    void updateOutputRates(RateBase base);

    // Stops the timer and the engine's threads, then saves once (unless the
    // counters could not be loaded) and waits until every save is on the disk.
    // Idempotent.
    void stop();
    // Takes a copy of the counters under the lock and hands it to the writer:
    // returns at once with backgroundSave, after the write without it.
    void saveCounters();
    // Waits until every save handed over so far is written or has failed;
    // true when the newest was written.
    bool flushSaves() { return writer_.flush(); }
    // The newest finished save was written (true before any).
    bool lastSaveOk() const { return writer_.lastOk(); }
    // Saves that failed so far.
    int saveFailures() const { return writer_.failures(); }
    // When the newest successful save ended (a time stamp; 0 before any).
    double lastSaveTime() const { return writer_.lastWrittenTime(); }

    // ---- access ---------------------------------------------------------------------
    RecordsLock lock() { return RecordsLock(mutex_); }
    // The records; the lock token shows the caller holds the lock.
    BoardState& state(const RecordsLock&) { return *state_; }
    // A copy of all three records, taken under the lock.
    std::unique_ptr<BoardState> snapshot();

    ProductionEngine& engine() { return engine_; }
    // The engine's threads, its heartbeat and their CPU figures.
    EngineRunner& engineRunner() { return engineRunner_; }
    EventLog& events() { return events_; }
    ShiftCalendar& shifts() { return shifts_; }
    SecondTicker& ticker() { return ticker_; }
    // The ticker's periodic save (every kSavePeriodSeconds + 1 detected seconds).
    const PeriodicTask& periodicSave() const { return periodicSave_; }
    InputImage& inputImage() { return image_; }
    SerialLink& link() { return link_; }
    const PortSettings& portSettings() const { return port_; }
    bool countersLoaded() const { return countersLoaded_; }

    // Status-bar text of the input side: "Symulator", or the module count and
    // the link state ("64In: Transmisja OK"), or what is wrong with the settings.
    QString linkText() const;
    // Empty, or why the port settings could not be used (the board then runs
    // on the simulator).
    const QString& portSettingsError() const { return portError_; }

signals:
    void secondPassed();

private:
    void onSecond();
    bool saveStress() const { return options_.saveStressPauseMs >= 0; }

    BoardOptions options_;
    std::mutex mutex_;
    std::unique_ptr<BoardState> state_;
    InputImage image_;
    EventLog events_;
    ProductionEngine engine_;
    EngineRunner engineRunner_;
    SerialLink link_;
    ShiftCalendar shifts_;
    SecondTicker ticker_;
    // The ticker's periodic work, in the order it runs within a second: the
    // output rates over their three bases, then the save.
    PeriodicTask threeMinuteRates_{180, [this] { updateOutputRates(RateBase::ThreeMinutes); }};
    PeriodicTask sixMinuteRates_{360, [this] { updateOutputRates(RateBase::SixMinutes); }};
    PeriodicTask thirtyMinuteRates_{1800, [this] { updateOutputRates(RateBase::ThirtyMinutes); }};
    PeriodicTask periodicSave_{kSavePeriodSeconds, [this] {
                                   if (options_.periodicSave && !stopped_)
                                       saveCounters();
                               }};
    PortSettings port_;
    QString portError_;
    QTimer* confirmTimer_ = nullptr;
    bool hourBarDone_ = false;
    bool countersLoaded_ = false;
    bool started_ = false;
    bool stopped_ = false;
    // Last, so it is the first to go: what is still waiting is written before
    // the rest of the board is taken down.
    CountersWriter writer_;
};

} // namespace andon
