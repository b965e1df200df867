#include "record_files.h"

#include "app_folder.h"
#include "atomic_file.h"

#include <QFile>

#include <memory>
#include <stdexcept>

namespace andon {

void setConfigDefaults(BoardConfig& cfg)
{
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

void loadConfig(BoardConfig& config)
{
    setConfigDefaults(config);
    QFile f(appFolder() + kConfigFile);
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        auto buf = std::make_unique<BoardConfig>();
        std::memcpy(buf.get(), &config, sizeof(BoardConfig));
        const qint64 n = f.read(reinterpret_cast<char*>(buf.get()), sizeof(BoardConfig));
        if (n > 0)
            std::memcpy(&config, buf.get(), sizeof(BoardConfig));
    }
}

bool saveConfig(const BoardConfig& config)
{
    return writeFileAtomically(appFolder() + kConfigFile, &config, sizeof config);
}

void freshStation(StationCounters& c, double now)
{
    std::memset(&c, 0, sizeof c);
    c.statusSince = now;
    c.andonSince = now;
    c.lastCycleTime = now - 0.3;
}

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
        readCountersFile(main, *scratch, &mainBytes);
        std::memcpy(&counters, scratch.get(), sizeof counters);
        return true;
    } catch (const std::exception&) {
    }

    const QString backup = appFolder() + kCountersBackupFile;
    if (QFile::exists(backup)) {
        auto b = std::make_unique<BoardCounters>();
        std::memset(b.get(), 0, sizeof(BoardCounters));
        try {
            readCountersFile(backup, *b);
            std::memcpy(&counters, b.get(), sizeof counters);
            return true;
        } catch (const std::exception&) {
            return false; // both files unreadable: the program ends
        }
    }

    // The main file was cut short and there is no backup: keep every station
    // record the file held whole and start the others fresh.
    std::memcpy(&counters, scratch.get(), sizeof counters);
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
    return true;
}

bool saveCounters(const BoardCounters& counters)
{
    // The backup is written (and flushed) first; only a complete backup lets
    // the main file be replaced, so at every instant one whole file exists.
    if (!writeFileAtomically(appFolder() + kCountersBackupFile, &counters, sizeof counters))
        return false;
    return writeFileAtomically(appFolder() + kCountersFile, &counters, sizeof counters);
}

} // namespace andon
