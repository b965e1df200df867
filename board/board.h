#pragma once
// The Board owns everything the andon board knows and does: the three records
// and their lock, the input image, the engine, the input link, the event log,
// the shift calendar and the seconds ticker. It starts, stops and saves, runs
// the per-second and per-tick work of the display loop, and hands out copies
// of the records for drawing and saving. No widgets.
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "board/counters_writer.h"
#include "engine/engine_runner.h"
#include "engine/event_log.h"
#include "acquisition/input_image.h"
#include "engine/live_state.h"
#include "records/port_settings.h"
#include "engine/production_engine.h"
#include "records/record_files.h"
#include "records/records_lock.h"
#include "support/second_ticker.h"
#include "acquisition/input_link.h"
#include "records/modbus_settings.h"
#include "engine/shift_calendar.h"

class QTimer;

namespace andon {

// What one tick of the board hands to whoever shows or serves the board: the
// snapshot taken under the lock at the tick, the time it was taken and the
// 1 Hz blink phase, inverted every tick. A change announced between ticks
// (Board::changed) hands over the same, with the blink phase of the tick
// before it, so that blinking keeps its rhythm.
struct BoardTick {
    std::shared_ptr<const BoardState> state;
    double now = 0.0;
    bool blinkOn = false;
    uint64_t number = 0;       // 1 for the first tick of the run; a change carries its tick's number
    bool betweenTicks = false; // a change announced at once, not the 500 ms tick
};

struct BoardOptions {
    // Save the counters every 121 detected seconds (off in tests that run days).
    bool periodicSave = true;
    // The 500 ms confirmation timer; tests that call confirm() themselves turn it off.
    bool confirmationTimer = true;
    // Writes one counters record; empty writes the two counters files. Tests
    // wrap it to see where and what is written, and the program's save-stress
    // seam for the crash tests (app/save_stress.h) to tell each step.
    CountersWriter::WriteFunction writeCounters = {};
    // Writes the reserved event numbers; empty writes event_numbers.dat.
    CountersWriter::NumbersFunction writeEventNumbers = {};
    // The engine's classic 1 ms loop instead of waking only when needed (for
    // measurements that compare the two).
    bool classicEngineLoop = false;
    // The board's own 500 ms tick once started; tests that call runTick()
    // themselves on a set clock turn it off.
    bool tickTimer = true;
};

// Whether vacfg.dat holds the configuration in force, as far as this run
// knows: what the start found in it and how the newest save went.
struct ConfigStorage {
    ConfigLoad load;
    bool savedSinceStart = false; // a save has gone through
    bool saveFailed = false;      // the newest save failed
    QString saveError;            // and why
    // The file does not hold the configuration in force: it could not be read
    // whole at the start and nothing has been saved since, or the newest save
    // failed.
    bool fileOutOfDate() const { return saveFailed || (load.damaged() && !savedSinceStart); }
};

class Board : public QObject {
    Q_OBJECT
public:
    static constexpr int kSavePeriodSeconds = 120; // saves on every 121st second
    static constexpr int kTickMs = 500;
    // Event numbers are reserved on the disk ahead of those given, this many
    // at a time, again on a tick that finds fewer than kSeqReserveLow left.
    static constexpr uint32_t kSeqReserveBlock = 64;
    static constexpr uint32_t kSeqReserveLow = 32;

    explicit Board(BoardOptions options = {});
    ~Board() override;

    // ---- the whole life ----------------------------------------------------------------
    // Runs the start-up steps below in order, then the engine and the board's
    // own 500 ms tick. Announces countersReady before the restart is logged,
    // portFailed when the concentrator's port cannot be opened (the board runs
    // on and retries) and started at the end. false when neither counters file
    // can be read: nothing is started and nothing will be saved, so that the
    // files stay for a person to inspect; the caller ends the program. Once.
    bool start();
    // One tick: the per-second work and the periodic save, a snapshot
    // announced as ticked, then the shift advance (announced as shiftChanged).
    // The board's timer calls it; tests on a set clock call it themselves.
    void runTick();
    bool isStarted() const { return started_; }
    // The timer behind runTick (measurements time the ticks by it).
    QTimer* tickTimer() const { return tickTimer_; }
    // monotonicMs() of the newest tick; 0 before the first. Any thread.
    int64_t lastTickMs() const { return lastTickMs_.load(std::memory_order_relaxed); }

    // ---- start-up steps, in this order (start() runs them) ------------------------------
    // Configuration, port settings, the panel count, the initial status.
    void loadConfiguration();
    // The shift scheme and the shift file.
    void loadShiftState();
    // false when neither counters file can be read: the program must end unsaved.
    bool loadCounters();
    // Opens the input link (the concentrator's port, or the Modbus device
    // when andon.ini names one); true in simulator mode. On failure the
    // link is marked lost and the caller shows the message, the only one:
    // from then on the per-second supervision retries the port quietly, as it
    // does when the device vanishes later.
    bool openPort();
    // Logs the restart of every active station.
    void logRestart();
    // Engine and polling threads, the poll hook, the confirmation timer.
    void startEngine();

    // ---- configuration ----------------------------------------------------------------
    // Applies `change` to the configuration under the lock, so the engine's
    // next pass sees the whole new record and never a mix, and writes
    // vacfg.dat from a copy taken in the same step. A failed write keeps the
    // change in force; `error` then says why. What the configuration windows'
    // OK does.
    bool applyConfiguration(const std::function<void(BoardConfig&)>& change, QString* error = nullptr);
    // Writes the configuration in force to vacfg.dat again (after a failed save).
    bool saveConfiguration(QString* error = nullptr);
    // The window thread only, like the two above.
    const ConfigStorage& configStorage() const { return configStorage_; }
    // Polish, empty while the file holds the configuration in force: what is
    // wrong with vacfg.dat and where its original bytes went. `brief` for the
    // status bar, otherwise with the whole path and what the board uses instead.
    QString configStorageText(bool brief) const;

    // ---- running ---------------------------------------------------------------------
    // The first half of a display tick: the seconds ticker with its per-second
    // work (event lock, return timer, hourly bars at minute 58, link
    // supervision and reopening) and the periodic save.
    void tick();
    // The last part of a display tick: a shift change logs the summaries of
    // the ended shift and clears every station's shift counters.
    void advanceShift();
    // One confirmation tick (the 500 ms timer calls it); a confirmed status
    // or call is announced at once (changed).
    void confirm();
    // Sets one of the simulator's inputs (the simulator window) and wakes the engine.
    void setSimulatedInput(int input, bool on);
    // The output rate per hour of every station measured over `base`, from
    // the products counted since its last update (the ticker calls it every
    // 181, 361 and 1801 seconds).
    void updateOutputRates(RateBase base);

    // Announces stopping, stops the timers and the engine's threads, then
    // saves once (unless the counters could not be loaded) and waits until
    // every save is on the disk. Idempotent.
    void stop();
    bool isStopped() const { return stopped_; }

    // ---- changes the windows ask for ------------------------------------------------------
    // Shows station `station` (a double-click on its panel): false, and
    // nothing changes, in button navigation or for no station. `mode` tells
    // which page belongs to it.
    bool selectStation(int station, StationMode* mode = nullptr);
    // Switches button navigation on or off; either way the wall comes first
    // with station 1 selected.
    void toggleButtonNavigation();

    // Short texts of other parts of the program (MQTT, the web wall) for the
    // status bar, read by whoever shows it; each source is asked every time.
    void addStatusSource(std::function<QString()> source) { statusSources_.push_back(std::move(source)); }
    // The configuration file's note first, then what could not be used in
    // [modbus], then every source's non-empty text.
    QString statusNotes() const;
    // Takes a copy of the counters under the lock and hands it to the writer
    // thread: returns at once, so the display tick never waits for the disk.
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
    // The configuration as loadConfiguration() read it (the defaults before):
    // what the parts set up once at start were made from (the wall's panels,
    // the start-up display, the shift scheme, the initial status). Used and
    // set on the thread that starts the board; changes later do not reach it.
    const BoardConfig& configAtStart() const { return *configAtStart_; }

    ProductionEngine& engine() { return engine_; }
    // The engine's threads, its heartbeat and their CPU figures.
    EngineRunner& engineRunner() { return engineRunner_; }
    EventLog& events() { return events_; }
    ShiftCalendar& shifts() { return shifts_; }
    SecondTicker& ticker() { return ticker_; }
    // The ticker's periodic save (every kSavePeriodSeconds + 1 detected seconds).
    const PeriodicTask& periodicSave() const { return periodicSave_; }
    InputImage& inputImage() { return image_; }
    // The source of the inputs: the concentrator's serial link until
    // loadConfiguration() finds a Modbus device in andon.ini, then that.
    // Board thread; hold it no longer than the call.
    InputLink& link() { return *link_; }
    const InputLink& link() const { return *link_; }
    // What loadConfiguration() found. With a Modbus device, `modules` gives
    // its blocks of 16 inputs, so that every reader of the input count sees
    // the inputs it delivers.
    const PortSettings& portSettings() const { return port_; }
    const ModbusSettings& modbusSettings() const { return modbus_; }
    bool usesModbus() const { return modbus_.enabled(); }
    bool countersLoaded() const { return countersLoaded_; }

    // Status-bar text of the input side: "Symulator", or the module count and
    // the link state ("64In: Transmisja OK"), or the Modbus device and its
    // state ("Modbus: host:port OK"), or what is wrong with the settings.
    QString linkText() const;
    // Empty, or why the port settings could not be used (the board then runs
    // on the simulator).
    const QString& portSettingsError() const { return portError_; }

signals:
    // Once the counters are loaded, before the restart is logged: whoever
    // follows the event log (the MQTT publisher) picks up where it left off.
    void countersReady();
    // The concentrator's port could not be opened at the start; `message` is
    // what to show a person. The board runs on and retries quietly.
    void portFailed(const QString& message);
    // The start-up is done and the engine runs.
    void started();
    void ticked(const andon::BoardTick& tick);
    // Between ticks, as soon as the board sees it: the wall shows something
    // new (LiveState::shownChanges: a confirmed status or call, a counted
    // cycle, a logged event). A burst of changes comes as one announcement;
    // the 500 ms tick still comes for the clocks and the blinking.
    void changed(const andon::BoardTick& tick);
    // A shift has ended: its summaries are logged and the shift counters cleared.
    void shiftChanged(int endedShift);
    // stop() has begun; the final save follows.
    void stopping();
    // A save of the counters or the configuration failed.
    void saveFailed(const QString& reason);
    // Internal: the engine thread's call to announceChange, queued to the
    // board's thread. A signal connected once rather than an invokeMethod
    // call, whose call object would cross threads where the race checker
    // cannot see the hand-over.
    void changeWaiting(QPrivateSignal);

private:
    void onSecond();
    // Reserves more event numbers on the disk for the stations close to the
    // end of their reservation. Board thread.
    void reserveEventNumbers(const RecordsLock&);
    // Announces changed when the records hold changes not yet shown. Board thread.
    void announceChange();
    bool writeConfiguration(const BoardConfig& config, QString* error);

    BoardOptions options_;
    std::mutex mutex_;
    std::unique_ptr<BoardState> state_;
    std::unique_ptr<BoardConfig> configAtStart_;
    InputImage image_;
    EventLog events_;
    ProductionEngine engine_;
    EngineRunner engineRunner_;
    std::unique_ptr<InputLink> link_;
    ShiftCalendar shifts_;
    SecondTicker ticker_;
    // The ticker's periodic work, in the order it runs within a second: the
    // output rates over their three bases, then the save.
    PeriodicTask threeMinuteRates_{180, [this] { updateOutputRates(RateBase::ThreeMinutes); }};
    PeriodicTask sixMinuteRates_{360, [this] { updateOutputRates(RateBase::SixMinutes); }};
    PeriodicTask thirtyMinuteRates_{1800, [this] { updateOutputRates(RateBase::ThirtyMinutes); }};
    PeriodicTask periodicSave_{kSavePeriodSeconds, [this] {
                                   if (options_.periodicSave && countersLoaded_ && !stopped_)
                                       saveCounters();
                               }};
    PortSettings port_;
    ModbusSettings modbus_;
    QString portError_;
    ConfigStorage configStorage_;
    QTimer* confirmTimer_ = nullptr;
    QTimer* tickTimer_ = nullptr;
    bool blinkOn_ = false;
    uint64_t ticks_ = 0;
    uint64_t shownChanges_ = 0;             // the newest LiveState::shownChanges handed out
    std::atomic<bool> changePosted_{false}; // an announceChange is on its way to the board's thread
    std::atomic<int64_t> lastTickMs_{0};
    int reportedSaveFailures_ = 0;
    std::vector<std::function<QString()>> statusSources_;
    bool hourBarDone_ = false;
    EventNumbersUpTo seqReserved_{}; // handed to the writer so far
    bool countersLoaded_ = false;
    bool startBegun_ = false;
    bool started_ = false;
    bool stopped_ = false;
    // Last, so it is the first to go: what is still waiting is written before
    // the rest of the board is taken down.
    CountersWriter writer_;
};

} // namespace andon

Q_DECLARE_METATYPE(andon::BoardTick)
