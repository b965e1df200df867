#include "board/board.h"

#include "acquisition/modbus_link.h"
#include "acquisition/serial_link.h"
#include "engine/button_navigation.h"
#include "support/app_folder.h"
#include "support/clock.h"
#include "support/date_time.h"
#include "records/record_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace andon {

Board::Board(BoardOptions options)
    // clang-format off
    : options_(options),
      state_(std::make_unique<BoardState>()),
      events_(*state_),
      engine_(*state_, events_, image_),
      engineRunner_(engine_, mutex_),
      link_(std::make_unique<SerialLink>(image_)),
      writer_(options_.writeCounters ? options_.writeCounters
                                     : [](const BoardCounters& c) { return andon::saveCounters(c); },
              options_.writeEventNumbers)
// clang-format on
{
    state_->clear();
    setConfigDefaults(state_->config);
    configAtStart_ = std::make_unique<BoardConfig>(state_->config);
    image_.setPublishListener([this] { engineRunner_.wake(); });
    // The engine thread only posts: one announcement on its way covers every
    // change made before the board's thread takes its snapshot.
    connect(this, &Board::changeWaiting, this, &Board::announceChange, Qt::QueuedConnection);
    engineRunner_.setChangeListener([this] {
        if (!changePosted_.exchange(true))
            emit changeWaiting(QPrivateSignal());
    });
    engineRunner_.setLoopMode(options_.classicEngineLoop ? EngineRunner::LoopMode::EveryMillisecond
                                                         : EngineRunner::LoopMode::WhenNeeded);

    confirmTimer_ = new QTimer(this);
    confirmTimer_->setInterval(500);
    connect(confirmTimer_, &QTimer::timeout, this, &Board::confirm);
    tickTimer_ = new QTimer(this);
    tickTimer_->setInterval(kTickMs);
    connect(tickTimer_, &QTimer::timeout, this, &Board::runTick);

    ticker_.onSecond = [this] { onSecond(); };
    ticker_.addTask(threeMinuteRates_);
    ticker_.addTask(sixMinuteRates_);
    ticker_.addTask(thirtyMinuteRates_);
    ticker_.addTask(periodicSave_);
}

Board::~Board()
{
    tickTimer_->stop();
    confirmTimer_->stop();
    engineRunner_.stop();
}

bool Board::start()
{
    if (startBegun_)
        return countersLoaded_;
    startBegun_ = true;
    loadConfiguration();
    loadShiftState();
    if (!loadCounters()) {
        std::fprintf(stderr, "andon-board: %s and %s cannot be read; ending without saving.\n",
                     qPrintable(kCountersFile), qPrintable(kCountersBackupFile));
        return false;
    }
    if (!openPort())
        emit portFailed(QStringLiteral("Błąd otwarcia portu COM\n Niewłaściwy numer lub port zajęty!"));
    emit countersReady();
    logRestart();
    startEngine();
    {
        RecordsLock lk(mutex_);
        ButtonNavigation(state_->live).started(lk, state_->config.startWithButtonNavigation);
    }
    if (options_.tickTimer)
        tickTimer_->start();
    emit started();
    return true;
}

void Board::runTick()
{
    // A board that did not start (unreadable counters) must never save.
    if (!started_ || stopped_)
        return;
    tick();
    blinkOn_ = !blinkOn_;
    BoardTick t;
    t.state = snapshot();
    t.now = currentTime();
    t.blinkOn = blinkOn_;
    t.number = ++ticks_;
    shownChanges_ = t.state->live.shownChanges;
    lastTickMs_.store(std::max<int64_t>(1, monotonicMs()), std::memory_order_relaxed);
    emit ticked(t);
    const int failures = saveFailures();
    if (failures != reportedSaveFailures_) {
        reportedSaveFailures_ = failures;
        emit saveFailed(QStringLiteral("nie zapisano liczników (%1, %2)").arg(kCountersFile, kCountersBackupFile));
    }
    advanceShift();
}

bool Board::selectStation(int station, StationMode* mode)
{
    RecordsLock lk(mutex_);
    if (!ButtonNavigation(state_->live).stationChosen(lk, station))
        return false;
    if (mode)
        *mode = state_->station(station).mode;
    return true;
}

void Board::toggleButtonNavigation()
{
    RecordsLock lk(mutex_);
    ButtonNavigation(state_->live).toggled(lk);
}

QString Board::statusNotes() const
{
    // A vacfg.dat that does not hold the configuration in force comes first.
    QStringList notes{configStorageText(true)};
    notes << modbus_.warnings;
    for (const auto& source : statusSources_)
        notes << source();
    notes.removeAll(QString());
    return notes.join(QStringLiteral("  "));
}

void Board::loadConfiguration()
{
    port_ = loadPortSettings();
    if (port_.modules > 4) {
        // Opening a port that is never polled helps nobody: say so once and
        // run on the simulator.
        portError_ = QStringLiteral("rs_config.ini: niewłaściwy portmode=%1 (dozwolone 0..4), praca z symulatorem")
                         .arg(port_.modules);
        std::fprintf(stderr, "andon-board: %s\n", portError_.toLocal8Bit().constData());
        port_.modules = 0;
    }
    modbus_ = loadModbusSettings();
    for (const QString& warning : modbus_.warnings)
        std::fprintf(stderr, "andon-board: %s\n", warning.toLocal8Bit().constData());
    // The link is chosen once, before it is opened and before any other
    // thread reads it; the serial link made with the board never ran.
    if (modbus_.enabled()) {
        portError_.clear();
        port_.modules = static_cast<uint8_t>(modbus_.inputs / 16);
        link_ = std::make_unique<ModbusLink>(image_, modbus_);
    } else {
        link_ = std::make_unique<SerialLink>(image_, portDevicePath(port_), port_.modules);
    }
    {
        RecordsLock lk(mutex_);
        configStorage_ = ConfigStorage{};
        configStorage_.load = loadConfig(state_->config);
        // A station without status inputs always works.
        for (int s = 1; s <= kStations; ++s)
            if (state_->station(s).statusMode == StatusMode::AlwaysWork)
                state_->liveOf(s).status = StationStatus::Work;
        state_->live.panelCount = panelCount(state_->config);
        *configAtStart_ = state_->config;
    }
    engine_.setInputModules(port_.modules);
    link_->setTimeoutSeconds(port_.timeoutSeconds);
    if (configStorage_.load.damaged()) {
        // The board runs on what could be read; the stored bytes are kept
        // before the first confirmed configuration window writes over them.
        keepConfigAside(configStorage_.load);
        std::fprintf(stderr, "andon-board: %s\n", configStorageText(false).toLocal8Bit().constData());
    }
}

bool Board::applyConfiguration(const std::function<void(BoardConfig&)>& change, QString* error)
{
    auto copy = std::make_unique<BoardConfig>();
    {
        RecordsLock lk(mutex_);
        change(state_->config);
        *copy = state_->config;
    }
    return writeConfiguration(*copy, error);
}

bool Board::saveConfiguration(QString* error)
{
    auto copy = std::make_unique<BoardConfig>();
    {
        RecordsLock lk(mutex_);
        *copy = state_->config;
    }
    return writeConfiguration(*copy, error);
}

bool Board::writeConfiguration(const BoardConfig& config, QString* error)
{
    ConfigStorage& st = configStorage_;
    const QFileInfo file(appFolder() + kConfigFile);
    QString reason;
    bool ok = false;
    // A damaged file whose bytes could not be kept at the start gets another
    // try now; without a copy it is not written over.
    if (st.load.damaged() && !st.savedSinceStart && st.load.copyPath.isEmpty() && (file.exists() || file.isSymLink()) &&
        !keepConfigAside(st.load)) {
        reason = QStringLiteral("nie zachowano kopii dotychczasowego pliku %1 (%2), więc nie został nadpisany")
                     .arg(kConfigFile, st.load.copyError);
    } else {
        ok = saveConfig(config, &reason);
    }
    st.saveFailed = !ok;
    st.saveError = ok ? QString() : reason;
    st.savedSinceStart = st.savedSinceStart || ok;
    if (error)
        *error = reason;
    if (!ok)
        emit saveFailed(reason);
    return ok;
}

QString Board::configStorageText(bool brief) const
{
    const ConfigStorage& st = configStorage_;
    const ConfigLoad& load = st.load;
    const QString file = brief ? kConfigFile : QDir::toNativeSeparators(appFolder() + kConfigFile);
    QStringList parts;
    if (load.damaged() && !st.savedSinceStart) {
        const bool unreadable = load.state == ConfigFileState::Unreadable;
        const QString copyName = QFileInfo(load.copyPath).fileName();
        if (brief) {
            const QString sizes = QStringLiteral("%1 B zamiast %2 B").arg(load.sizeFound).arg(load.sizeExpected);
            parts << (unreadable ? QStringLiteral("%1 nieczytelny (%2; %3)").arg(file, load.reason, sizes)
                                 : QStringLiteral("%1: zły rozmiar (%2)").arg(file, sizes)) +
                         (copyName.isEmpty() ? QStringLiteral(", bez kopii")
                                             : QStringLiteral(", kopia %1").arg(copyName));
        } else {
            QString t;
            if (unreadable)
                t = QStringLiteral("Nie można odczytać pliku %1 (%2; rozmiar %3 B, oczekiwany %4 B): obowiązuje "
                                   "konfiguracja domyślna.")
                        .arg(file, load.reason)
                        .arg(load.sizeFound)
                        .arg(load.sizeExpected);
            else
                t = QStringLiteral("Plik %1 ma zły rozmiar: %2 B zamiast %3 B; %4.")
                        .arg(file)
                        .arg(load.sizeFound)
                        .arg(load.sizeExpected)
                        .arg(load.sizeFound < load.sizeExpected
                                 ? QStringLiteral("brakującą część uzupełniono ustawieniami domyślnymi")
                                 : QStringLiteral("nadmiarowe bajty pominięto"));
            t += load.copyPath.isEmpty()
                     ? QStringLiteral(" Nie udało się zachować kopii oryginału (%1), więc plik nie zostanie "
                                      "nadpisany.")
                           .arg(load.copyError)
                     : QStringLiteral(" Oryginał zachowano w pliku %1.").arg(QDir::toNativeSeparators(load.copyPath));
            parts << t;
        }
    }
    if (st.saveFailed)
        parts << (brief ? QStringLiteral("%1: zapis nieudany, plik nieaktualny").arg(file)
                        : QStringLiteral("Plik %1 jest nieaktualny: zapis się nie powiódł (%2). Zmiany obowiązują do "
                                         "zamknięcia programu.")
                              .arg(file, st.saveError));
    return parts.join(brief ? QStringLiteral("; ") : QStringLiteral(" "));
}

void Board::loadShiftState()
{
    // The scheme chosen in the global settings; it follows loadConfiguration,
    // so a change of scheme takes effect at the next start.
    int scheme;
    {
        RecordsLock lk(mutex_);
        scheme = state_->config.shiftScheme;
    }
    shifts_.setScheme(scheme);
    shifts_.loadShiftFile();
    const ShiftWindow window = shifts_.windowAt(currentTime());
    RecordsLock lk(mutex_);
    state_->live.shiftWindow = window;
}

bool Board::loadCounters()
{
    RecordsLock lk(mutex_);
    countersLoaded_ = andon::loadCounters(state_->counters, currentTime());
    if (!countersLoaded_)
        return false;
    // Numbers a run killed before its save handed out are skipped; every
    // number up to the next one is then the disk's, in the log or reserved.
    EventNumbersUpTo reserved{};
    loadEventNumbers(reserved);
    EventNumbersUpTo onDisk{};
    for (int s = 1; s <= kStations; ++s) {
        StationCounters& c = state_->countersOf(s);
        if (c.nextEventSeq == 0)
            reconcileEventSeq(c); // as the skip below would
        state_->live.loadedNumbering[static_cast<size_t>(s)] = eventNumbering(c);
        reserveEventSeq(c, reserved[static_cast<size_t>(s)]);
        state_->live.firstSeqOfRun[static_cast<size_t>(s)] = c.nextEventSeq;
        onDisk[static_cast<size_t>(s)] = c.nextEventSeq - 1;
    }
    writer_.setNumbersOnDisk(onDisk);
    seqReserved_ = onDisk;
    reserveEventNumbers(lk);
    return true;
}

void Board::reserveEventNumbers(const RecordsLock&)
{
    bool due = false;
    for (int s = 1; s <= kStations; ++s) {
        const uint32_t given = state_->countersOf(s).nextEventSeq - 1;
        uint32_t& reserved = seqReserved_[static_cast<size_t>(s)];
        if (reserved < given + kSeqReserveLow) {
            reserved = given + kSeqReserveBlock;
            due = true;
        }
    }
    if (due)
        writer_.submitNumbers(seqReserved_);
}

bool Board::openPort()
{
    if (!port_.usesConcentrator())
        return true;
    if (link_->open())
        return true;
    link_->state().setLost(true);
    return false;
}

void Board::logRestart()
{
    RecordsLock lk(mutex_);
    events_.addRestarts(lk);
}

void Board::startEngine()
{
    if (started_)
        return;
    started_ = true;
    engineRunner_.setPollRequest([this] { return link_->pollFromEngine(); });
    engineRunner_.start();
    if (options_.confirmationTimer)
        confirmTimer_->start();
}

void Board::confirm()
{
    {
        RecordsLock lk(mutex_);
        engine_.confirmPending(lk);
    }
    // A confirmed or dropped change is proposed afresh by the next pass.
    engineRunner_.wake();
    announceChange();
}

void Board::announceChange()
{
    // Cleared before the snapshot: a change made after it posts anew.
    changePosted_.store(false);
    if (!started_ || stopped_)
        return;
    {
        RecordsLock lk(mutex_);
        if (state_->live.shownChanges == shownChanges_)
            return; // shown already (by a tick, or an announcement that came first)
    }
    std::shared_ptr<const BoardState> state = snapshot();
    shownChanges_ = state->live.shownChanges;
    BoardTick t;
    t.state = std::move(state);
    t.now = currentTime();
    t.blinkOn = blinkOn_;
    t.number = ticks_;
    t.betweenTicks = true;
    emit changed(t);
}

void Board::setSimulatedInput(int input, bool on)
{
    if (!isInputNumber(static_cast<unsigned>(input)))
        return;
    {
        RecordsLock lk(mutex_);
        state_->live.simulatedInputs[static_cast<size_t>(input)] = on;
    }
    engineRunner_.wake();
}

void Board::tick()
{
    ticker_.poll();
    if (countersLoaded_ && !stopped_) {
        RecordsLock lk(mutex_);
        reserveEventNumbers(lk);
    }
}

void Board::updateOutputRates(RateBase base)
{
    // Pulses of one period scaled to an hour.
    int multiplier;
    switch (base) {
    case RateBase::ThreeMinutes: multiplier = 20; break;
    case RateBase::SixMinutes: multiplier = 10; break;
    case RateBase::ThirtyMinutes: multiplier = 2; break;
    default: return;
    }
    RecordsLock lk(mutex_);
    for (int s = 1; s <= kStations; ++s) {
        if (state_->station(s).rateBase != base)
            continue;
        StationCounters& c = state_->countersOf(s);
        // Read and cleared in one step under the lock: no pulse falls between.
        const int64_t parts = engine_.takePartsSinceRateUpdate(lk, s);
        const float previous = static_cast<float>(c.ratePerHour);
        const float measured = static_cast<float>(multiplier * parts);
        const float tolerance = previous / 100.0f * 3.0f;
        // A figure inside the +-3 % band (edges included) stays: the wall does
        // not flicker between neighbouring values.
        const float result = measured > previous + tolerance || measured < previous - tolerance ? measured : previous;
        const double rounded = std::nearbyint(static_cast<double>(result));
        c.ratePerHour = rounded > 2147483647.0    ? 2147483647
                        : rounded < -2147483648.0 ? -2147483647 - 1
                                                  : static_cast<int32_t>(rounded);
    }
}

void Board::onSecond()
{
    const double now = currentTime();
    {
        RecordsLock lk(mutex_);
        events_.tickSecond(lk);
        ButtonNavigation(state_->live).secondPassed(lk);

        // One bar per hour, closed at minute 58.
        const int minute = minuteOf(now);
        if (minute > 57 && !hourBarDone_) {
            hourBarDone_ = true;
            for (int s = 1; s <= kStations; ++s)
                engine_.closeHourBar(lk, s);
        }
        if (minute < 3)
            hourBarDone_ = false;
    }
    // Also reopens a port that is closed or a line that stays lost; the
    // reopen runs on the serial thread, this tick does not wait for it.
    if (port_.usesConcentrator())
        link_->superviseSecond();
}

void Board::advanceShift()
{
    const double now = currentTime();
    shifts_.checkTime(now);
    const bool changedNow = std::exchange(shifts_.shiftChanged, false);
    const ShiftWindow window = shifts_.windowAt(now);
    {
        RecordsLock lk(mutex_);
        if (changedNow) {
            // The shift just before this one; after a board that was off for
            // longer, the counters may hold an older one, which nobody can tell.
            EndedShift ended;
            ended.number = shifts_.previousShift();
            ended.window = shifts_.windowAt(window.start - 1.0 / 86400.0);
            ended.date = shifts_.shiftStartDate(ended.window.start);
            // Figures and summaries first, so they report the shift that has
            // just ended. Its figures are taken at its end: a call open across
            // the change counts up to it, as the category seconds do.
            for (int s = 1; s <= kStations; ++s) {
                std::optional<EndedShift>& previous = state_->live.previousShift[static_cast<size_t>(s)];
                previous.reset();
                if (state_->station(s).active) {
                    ended.figures =
                        shiftFigures(state_->station(s), state_->countersOf(s), ended.window, ended.window.end);
                    const CounterSetRecord& set = state_->countersOf(s).set(CounterSet::Shift);
                    std::copy_n(set.secondsIn, ended.secondsIn.size(), ended.secondsIn.begin());
                    previous = ended;
                }
                if (state_->station(s).shiftSummary)
                    events_.addShiftSummary(lk, s, ended.number, previous ? &previous->figures : nullptr);
                engine_.resetCounterSet(lk, s, CounterSet::Shift);
            }
        }
        // In the same step as the reset: a snapshot never pairs the new
        // shift with the old shift's counters.
        state_->live.shift = shifts_.currentShift();
        state_->live.shiftDate = shifts_.shiftStartDate(now);
        state_->live.shiftWindow = window;
    }
    if (changedNow)
        emit shiftChanged(shifts_.previousShift());
    shifts_.monthChanged = false;
}

void Board::stop()
{
    if (stopped_)
        return;
    emit stopping();
    tickTimer_->stop();
    confirmTimer_->stop();
    engineRunner_.stop();
    stopped_ = true;
    if (countersLoaded_)
        saveCounters();
    flushSaves(); // the close waits for the last write
}

void Board::saveCounters()
{
    std::unique_ptr<BoardCounters> copy = writer_.buffer();
    {
        RecordsLock lk(mutex_);
        std::memcpy(copy.get(), &state_->counters, sizeof(BoardCounters));
    }
    writer_.submit(std::move(copy));
}

std::unique_ptr<BoardState> Board::snapshot()
{
    // Not value-initialised: the records are copied over whole right away.
    std::unique_ptr<BoardState> copy(new BoardState);
    RecordsLock lk(mutex_);
    std::memcpy(&copy->config, &state_->config, sizeof(BoardConfig));
    std::memcpy(&copy->counters, &state_->counters, sizeof(BoardCounters));
    copy->live = state_->live;
    if (countersLoaded_)
        copy->live.handOutSeqUpTo = writer_.numbersOnDisk();
    copy->live.takenAt = currentTime();
    copy->live.takenAtUtcOffset = utcOffsetSeconds();
    if (port_.usesConcentrator() && !image_.hasFrame())
        copy->live.silentConcentrator = modbus_.enabled() ? modbus_.endpoint() : portDevicePath(port_);
    return copy;
}

QString Board::linkText() const
{
    if (!portError_.isEmpty())
        return portError_;
    if (modbus_.enabled()) {
        // OK only once the device has answered on the connection it has now:
        // a device that never answered is not shown as working.
        const bool ok = link_->isOpen() && !link_->state().lost() && image_.hasFrame();
        return QStringLiteral("Modbus: ") + modbus_.endpoint() +
               (ok ? QStringLiteral(" OK") : QStringLiteral(": Brak transmisji !"));
    }
    const QString mode = portModeName(port_.modules);
    if (!port_.usesConcentrator())
        return mode;
    return mode + QStringLiteral(": ") +
           (link_->state().lost() ? QStringLiteral("Brak transmisji !") : QStringLiteral("Transmisja OK"));
}

} // namespace andon
