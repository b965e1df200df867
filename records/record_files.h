#pragma once
// The stored files beside the program: loading never trusts them, saving
// never leaves a half-written one.
#include <QString>

#include "support/atomic_file.h"
#include "records/records.h"

namespace andon {

inline const QString kConfigFile = QStringLiteral("vacfg.dat");
inline const QString kCountersFile = QStringLiteral("database.dat");
inline const QString kCountersBackupFile = QStringLiteral("_database.dat");
inline const QString kEventNumbersFile = QStringLiteral("event_numbers.dat");

// event_numbers.dat: per station, the highest event number the board may
// have handed out. Written ahead of the numbers given, far more often than
// the counters, so that a board killed before its next save of the log does
// not give a number that left it to another event after the restart.
#pragma pack(push, 1)
struct EventNumbersRecord {
    char magic[8];                // 0: "ANDONSQ1"
    uint32_t upTo[kStations + 1]; // 8: index 0 unused
};
#pragma pack(pop)
static_assert(sizeof(EventNumbersRecord) == 8 + 13 * 4);
static_assert(offsetof(EventNumbersRecord, magic) == 0);
static_assert(offsetof(EventNumbersRecord, upTo) == 8);

using EventNumbersUpTo = PerStation<uint32_t>;
// All 0 when the file is missing or not such a record (a board from before
// it: numbered as the log says); false then.
bool loadEventNumbers(EventNumbersUpTo& upTo);
// Atomically; `error` says why not.
bool saveEventNumbers(const EventNumbersUpTo& upTo, QString* error = nullptr);

// What loading found in the configuration file.
enum class ConfigFileState {
    Stored,     // read whole: the configuration in force is the stored one
    Missing,    // no file (a first start): the defaults
    Unreadable, // there, but it could not be read: the defaults
    WrongSize,  // read, but shorter (its bytes over the defaults) or longer (the rest ignored)
};

struct ConfigLoad {
    ConfigFileState state = ConfigFileState::Missing;
    QString reason;       // Unreadable: what the system said
    qint64 sizeFound = 0; // bytes the file holds
    qint64 sizeExpected = static_cast<qint64>(sizeof(BoardConfig));
    QString copyPath;  // where keepConfigAside kept the original bytes
    QString copyError; // or why it could not
    // The configuration in force is not what the file holds.
    bool damaged() const { return state == ConfigFileState::Unreadable || state == ConfigFileState::WrongSize; }
};

// A zero-filled configuration with the defaults of stations 1..12.
void setConfigDefaults(BoardConfig& config);
// The defaults, overlaid with as many bytes as the file holds (a short file
// gives its bytes over the defaults and stays as it is until the next save).
// Says what it found; the file itself is left alone.
ConfigLoad loadConfig(BoardConfig& config);
// Copies the bytes of the configuration file to a file beside it named
// "vacfg.dat.unreadable-YYYYMMDD-HHMMSS" (the clock's time; "-2", "-3" … when
// that name is taken), never over an existing file. Sets copyPath, or
// copyError when the file cannot be read or the copy cannot be written.
bool keepConfigAside(ConfigLoad& load);
// false when the file could not be written; the old file then stays and
// `error`, when given, says why.
bool saveConfig(const BoardConfig& config, QString* error = nullptr);
// Makes a configuration from a file safe to use: flags 0 or 1, times and
// parts per cycle within what the station editor allows (0..999), an ideal
// cycle time it could not have given read as not set.
void normaliseConfig(BoardConfig& config);

// The station editor's range of the ideal cycle time, in its steps of 0.1 s.
constexpr float kMaxIdealCycleSeconds = 9999.9f;
constexpr float kMinIdealCycleSeconds = 0.05f; // less rounds to 0.0 in the editor: not set

// The OEE's colour thresholds in whole percent: from `good` up green, from
// `fair` up yellow, below red. What older files hold (0) reads as the
// defaults; `fair` never stands above `good`.
struct OeeThresholds {
    static constexpr int kDefaultGood = 85;
    static constexpr int kDefaultFair = 60;
    int good = kDefaultGood;
    int fair = kDefaultFair;
    bool operator==(const OeeThresholds&) const = default;
};
OeeThresholds oeeThresholds(const BoardConfig& config);
// Stores the thresholds (each within 1..100), touching a field only when its
// value in force changes, so that an older file keeps its zero bytes.
void setOeeThresholds(BoardConfig& config, OeeThresholds thresholds);

// A station with no history: everything zero, the stamps at now.
void freshStation(StationCounters& station, double now);
// Reads the first record of path into counters. A missing file returns true
// and leaves counters alone. Throws std::runtime_error on any read error or a
// short file; bytesRead then tells how much of the record the file held.
bool readCountersFile(const QString& path, BoardCounters& counters, qint64* bytesRead = nullptr);
// false when neither counters file can be read: the program must end.
bool loadCounters(BoardCounters& counters, double now);
// Makes counters from a file safe to use: time stamps that are no date
// become 0, the exact part counts agree with their floats, the next event
// numbers agree with the logs.
void normaliseCounters(BoardCounters& counters);
// The backup first, then the main file, from the same record. `observer`
// (tests) hears of each step of both writes.
bool saveCounters(const BoardCounters& counters, const AtomicWriteObserver& observer = {});

} // namespace andon
