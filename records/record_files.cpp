/*
 * Loads and saves the configuration, the counters and the event-number record as raw byte images
 * of the packed structs. Every load starts from defaults or zeros, lays the file's bytes over
 * them, and then normalises fields a file could hold out of range. Counters come from the main
 * file, then the backup, then whatever whole station records a short main file held. Every save
 * goes through writeFileAtomically; counters write the backup first. keepConfigAside copies a
 * damaged configuration's bytes, so it has to run before saveConfig writes over that file.
 */
#include "records/record_files.h"

#include "support/app_folder.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/date_time.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace andon {

void setConfigDefaults(BoardConfig& cfg)
{
    // Zeroes all 66 station slots and the board fields; only stations 1..12 get defaults below,
    // and every station starts inactive.
    std::memset(&cfg, 0, sizeof cfg);
    for (int s = 1; s <= kStations; ++s) {
        StationConfig& c = cfg.stations[static_cast<size_t>(s)];
        c.active = false;
        c.partsPerCycle = 1;
        c.taktSeconds = 10;
        c.microStopSeconds = 10;
        c.resumeSeconds = 600;
    }
    cfg.returnSeconds = 60;
}

ConfigLoad loadConfig(BoardConfig& config)
{
    setConfigDefaults(config);
    ConfigLoad load;
    QFile f(appFolder() + kConfigFile);
    // A link to nowhere counts as a file that cannot be read, not as none.
    const QFileInfo info(f.fileName());
    // A dangling link fails exists() but passes isSymLink(), so it goes on to the open, fails
    // there, and reports Unreadable instead of Missing.
    if (!info.exists() && !info.isSymLink()) {
        normaliseConfig(config);
        return load;
    }
    // Taken before the open, so an Unreadable result still reports the size.
    load.sizeFound = info.size();
    if (!f.open(QIODevice::ReadOnly)) {
        load.state = ConfigFileState::Unreadable;
        load.reason = f.errorString();
        normaliseConfig(config);
        return load;
    }
    // The buffer starts as a copy of the defaults, so a short read keeps the defaults in its tail.
    // A 1000-byte file only overwrites part of the unused slot 0 (1772 bytes), and stations 1..12
    // stay at their defaults. The record is 117892 bytes, which is why it lives on the heap.
    auto buf = std::make_unique<BoardConfig>();
    std::memcpy(buf.get(), &config, sizeof(BoardConfig));
    // Reads at most one record, so any bytes of a longer file past it are ignored.
    const qint64 n = f.read(reinterpret_cast<char*>(buf.get()), sizeof(BoardConfig));
    if (n < 0) {
        load.state = ConfigFileState::Unreadable;
        load.reason = f.errorString();
    } else {
        // An empty file reads 0 bytes: the defaults stay and the state is WrongSize, because 0
        // differs from the expected size.
        if (n > 0)
            std::memcpy(&config, buf.get(), sizeof(BoardConfig));
        load.sizeFound = f.size();
        load.state = load.sizeFound == load.sizeExpected ? ConfigFileState::Stored : ConfigFileState::WrongSize;
    }
    // Runs on every path, including after a failed read.
    normaliseConfig(config);
    return load;
}

bool keepConfigAside(ConfigLoad& load)
{
    // Cleared first, so a second call never keeps a path or error from an earlier one.
    load.copyPath.clear();
    load.copyError.clear();
    const QString path = appFolder() + kConfigFile;
    QFile original(path);
    QByteArray bytes;
    if (original.open(QIODevice::ReadOnly))
        bytes = original.readAll();
    // Covers both a failed open and a read error found by readAll.
    if (!original.isOpen() || original.error() != QFileDevice::NoError) {
        load.copyError = QStringLiteral("nie można odczytać pliku %1: %2").arg(kConfigFile, original.errorString());
        return false;
    }
    // Each date part is zero-padded, the year to four digits and the rest to two, so the copies
    // sort by time.
    const DateParts d = decodeDateTime(currentTime());
    // clang-format off
    const QString stem = path
                         + QStringLiteral(".unreadable-%1%2%3-%4%5%6")
                               .arg(d.year, 4, 10, QLatin1Char('0'))
                               .arg(d.month, 2, 10, QLatin1Char('0'))
                               .arg(d.day, 2, 10, QLatin1Char('0'))
                               .arg(d.hour, 2, 10, QLatin1Char('0'))
                               .arg(d.minute, 2, 10, QLatin1Char('0'))
                               .arg(d.second, 2, 10, QLatin1Char('0'));
    // clang-format on
    for (int n = 1; n <= 99; ++n) {
        // The first try is the bare stem, then "-2" up to "-99"; that makes 99 names in all.
        const QString name = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        QFile copy(name);
        // NewOnly: an earlier copy of the same second is never written over.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A failed open on a name that exists, or is a link, means the name is taken and the
            // next one is tried. Any other failure ends the call.
            const QFileInfo taken(name);
            if (taken.exists() || taken.isSymLink())
                continue;
            load.copyError =
                QStringLiteral("nie można utworzyć pliku %1: %2").arg(QFileInfo(name).fileName(), copy.errorString());
            return false;
        }
        // On the disk before anything may be written over the original.
        QString why;
        // The write, the flush and syncFile must all succeed before the copy counts as made. When
        // the sync fails, errno gives the reason.
        if (copy.write(bytes) != bytes.size() || !copy.flush())
            why = copy.errorString();
        else if (!syncFile(copy.handle()))
            why = QString::fromLocal8Bit(std::generic_category().message(errno).c_str());
        copy.close();
        // Closing can fail as well; its error is kept only when nothing failed before.
        if (why.isEmpty() && copy.error() != QFileDevice::NoError)
            why = copy.errorString();
        if (!why.isEmpty()) {
            load.copyError = QStringLiteral("błąd zapisu pliku %1: %2").arg(QFileInfo(name).fileName(), why);
            // The partial copy is removed, so no file under this name claims to hold the original
            // bytes.
            copy.remove();
            return false;
        }
        load.copyPath = name;
        return true;
    }
    // All 99 names for this second already exist.
    load.copyError = QStringLiteral("zajęte wszystkie nazwy %1-…").arg(QFileInfo(stem).fileName());
    return false;
}

namespace {
// A bool read from a file may hold any byte; only 0 and 1 are bools.
void normaliseFlag(void* record, std::size_t offset)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    *p = *p != 0 ? 1 : 0;
}

void clampTo(int32_t& v, int32_t lo, int32_t hi) { v = v < lo ? lo : v > hi ? hi : v; }

constexpr double kLastDay = 2958465.0; // 9999-12-31

void normaliseStamp(double& t)
{
    // A NaN fails both comparisons and becomes 0. The upper bound allows the whole of the last
    // day.
    if (!(t >= 0.0 && t <= kLastDay + 1.0))
        t = 0.0;
}
} // namespace

void normaliseConfig(BoardConfig& config)
{
    constexpr int32_t kMaxSeconds = 999;
    // Only stations 1..12 are normalised; slot 0 and slots 13..65 keep whatever bytes were read.
    for (int s = 1; s <= kStations; ++s) {
        StationConfig& c = config.stations[static_cast<size_t>(s)];
        for (std::size_t off : {offsetof(StationConfig, active), offsetof(StationConfig, cycleInputInverted),
                                offsetof(StationConfig, resetInputInverted), offsetof(StationConfig, resumeMessage),
                                offsetof(StationConfig, switchOnMessage), offsetof(StationConfig, switchOffMessage),
                                offsetof(StationConfig, shiftSummary), offsetof(StationConfig, showCounters)})
            normaliseFlag(&c, off);
        // Parts per cycle shares the 0..999 range: -5 becomes 0 and 5000 becomes 999.
        for (int32_t* v : {&c.onDelaySeconds, &c.offDelaySeconds, &c.blockSeconds, &c.taktSeconds, &c.microStopSeconds,
                           &c.resumeSeconds, &c.partsPerCycle})
            clampTo(*v, 0, kMaxSeconds);
        // Not clamped like the other times: a NaN, a negative or an absurd
        // ideal time is no measurement of the machine, and a bound in its
        // place would make up a performance figure. Unset, the OEE says
        // "unknown" until someone enters the real time.
        const float ideal = c.idealCycleSeconds;
        // A NaN fails both comparisons and is read as not set.
        if (!(ideal >= kMinIdealCycleSeconds && ideal <= kMaxIdealCycleSeconds))
            c.idealCycleSeconds = 0.0f;
    }
    normaliseFlag(&config, offsetof(BoardConfig, startWithButtonNavigation));
    normaliseFlag(&config, offsetof(BoardConfig, largeEventLayout));
    // Only the two three-shift schemes can be chosen; anything else is the default.
    if (config.shiftScheme > 1)
        config.shiftScheme = 0;
    // No percentage: the default.
    for (uint8_t* percent : {&config.oeeGoodPercent, &config.oeeFairPercent})
        if (*percent > 100)
            *percent = 0;
}

// A stored 0, or anything above 100, gives the default. fair is then capped at good: a stored good
// of 50 with fair 0 gives good 50 and fair min(60, 50) = 50.
OeeThresholds oeeThresholds(const BoardConfig& config)
{
    auto percent = [](uint8_t stored, int fallback) { return stored >= 1 && stored <= 100 ? int{stored} : fallback; };
    OeeThresholds t;
    t.good = percent(config.oeeGoodPercent, OeeThresholds::kDefaultGood);
    t.fair = std::min(percent(config.oeeFairPercent, OeeThresholds::kDefaultFair), t.good);
    return t;
}

// Comparing with the values in force means that wanting 85/60 on a file holding 0/0 writes
// nothing. A wanted 0 would be stored as 1.
void setOeeThresholds(BoardConfig& config, OeeThresholds wanted)
{
    const OeeThresholds before = oeeThresholds(config);
    if (wanted.good != before.good)
        config.oeeGoodPercent = static_cast<uint8_t>(std::clamp(wanted.good, 1, 100));
    if (wanted.fair != before.fair)
        config.oeeFairPercent = static_cast<uint8_t>(std::clamp(wanted.fair, 1, 100));
}

bool saveConfig(const BoardConfig& config, QString* error)
{
    return writeFileAtomically(appFolder() + kConfigFile, &config, sizeof config, {}, error);
}

void freshStation(StationCounters& c, double now)
{
    std::memset(&c, 0, sizeof c);
    c.statusSince = now;
    c.andonSince = now;
    c.lastCycleTime = now - 0.3;
}

// Returns true whenever it returns; every failure is a throw.
bool readCountersFile(const QString& path, BoardCounters& counters, qint64* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    const qint64 n = f.read(reinterpret_cast<char*>(&counters), sizeof(BoardCounters));
    if (bytesRead)
        *bytesRead = n < 0 ? 0 : n;
    if (n != static_cast<qint64>(sizeof(BoardCounters)))
        throw std::runtime_error("short counters file " + path.toStdString());
    return true;
}

bool loadCounters(BoardCounters& counters, double now)
{
    const QString main = appFolder() + kCountersFile;
    if (!QFile::exists(main)) {
        std::memset(&counters, 0, sizeof counters);
        for (int s = 1; s <= kStations; ++s)
            freshStation(counters.stations[static_cast<size_t>(s)], now);
        return true;
    }

    // Read into a scratch record so that a failed read never leaves a half
    // record in place of what the backup would give.
    auto scratch = std::make_unique<BoardCounters>();
    std::memset(scratch.get(), 0, sizeof(BoardCounters));
    qint64 mainBytes = 0;
    try {
        // If this throws, scratch holds the bytes that were read, with zeros after them, and
        // mainBytes holds their count.
        readCountersFile(main, *scratch, &mainBytes);
        std::memcpy(&counters, scratch.get(), sizeof counters);
        normaliseCounters(counters);
        return true;
    } catch (const std::exception&) {
    }

    const QString backup = appFolder() + kCountersBackupFile;
    // A backup that exists but cannot be read ends the load with false. A missing backup falls
    // through to the partial main file below.
    if (QFile::exists(backup)) {
        auto b = std::make_unique<BoardCounters>();
        std::memset(b.get(), 0, sizeof(BoardCounters));
        try {
            readCountersFile(backup, *b);
            std::memcpy(&counters, b.get(), sizeof counters);
            normaliseCounters(counters);
            return true;
        } catch (const std::exception&) {
            return false; // both files unreadable: the program ends
        }
    }

    // The main file was cut short and there is no backup: keep every station
    // record the file held whole and start the others fresh.
    std::memcpy(&counters, scratch.get(), sizeof counters);
    // Slots are counted from 0, which includes the unused slot 0. A 60000-byte file gives whole =
    // 60000 / 24808 = 2, so slots 0 and 1 are kept and stations 2..12 start fresh. A main file
    // that could not be opened gives 0, so every station starts fresh.
    const qint64 whole = mainBytes / static_cast<qint64>(sizeof(StationCounters));
    for (int s = 0; s <= kStations; ++s) {
        if (s < whole)
            continue;
        StationCounters& c = counters.stations[static_cast<size_t>(s)];
        if (s == 0)
            std::memset(&c, 0, sizeof c);
        else
            freshStation(c, now);
    }
    normaliseCounters(counters);
    return true;
}

void normaliseCounters(BoardCounters& counters)
{
    // Covers all 13 slots, slot 0 included.
    for (StationCounters& c : counters.stations) {
        for (double* t : {&c.lastCycleTime, &c.workEndTime, &c.statusSince, &c.andonSince, &c.lastResetTime})
            normaliseStamp(*t);
        for (EventEntry& e : c.events.entries)
            normaliseStamp(e.time);
        for (CounterSetRecord& set : c.sets)
            set.exactParts = partsOf(set);
        const float ct = c.averageCycleSeconds;
        if (!(ct >= 0.0f && ct < 1e9f))
            c.averageCycleSeconds = 0.0f;
        // Runs last, on a record whose stamps are already normalised.
        reconcileEventSeq(c);
    }
}

bool saveCounters(const BoardCounters& counters, const AtomicWriteObserver& observer)
{
    // The backup is written (and flushed) first; only a complete backup lets
    // the main file be replaced, so at every instant one whole file exists.
    if (!writeFileAtomically(appFolder() + kCountersBackupFile, &counters, sizeof counters, observer))
        return false;
    return writeFileAtomically(appFolder() + kCountersFile, &counters, sizeof counters, observer);
}

namespace {
// Exactly eight characters with no terminating zero, to be compared with memcmp over the
// eight-byte magic field.
constexpr char kEventNumbersMagic[8] = {'A', 'N', 'D', 'O', 'N', 'S', 'Q', '1'};
}

bool loadEventNumbers(EventNumbersUpTo& upTo)
{
    // Zeroed first, so every false return leaves all zeros.
    upTo.fill(0);
    QFile f(appFolder() + kEventNumbersFile);
    EventNumbersRecord r;
    // The file must be exactly one record (8 + 13 × 4 = 60 bytes) with the magic in front;
    // anything else counts as no record.
    if (!f.open(QIODevice::ReadOnly) || f.size() != static_cast<qint64>(sizeof r) ||
        f.read(reinterpret_cast<char*>(&r), sizeof r) != static_cast<qint64>(sizeof r) ||
        std::memcmp(r.magic, kEventNumbersMagic, sizeof r.magic) != 0)
        return false;
    for (int s = 1; s <= kStations; ++s)
        upTo[static_cast<size_t>(s)] = r.upTo[s];
    return true;
}

bool saveEventNumbers(const EventNumbersUpTo& upTo, QString* error)
{
    // Zero-initialised, so the unused slot 0 and any padding are written as zeros.
    EventNumbersRecord r{};
    std::memcpy(r.magic, kEventNumbersMagic, sizeof r.magic);
    for (int s = 1; s <= kStations; ++s)
        r.upTo[s] = upTo[static_cast<size_t>(s)];
    return writeFileAtomically(appFolder() + kEventNumbersFile, &r, sizeof r, {}, error);
}

} // namespace andon
