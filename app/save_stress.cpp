#include "app/save_stress.h"

#include "records/record_files.h"

#include <QFileInfo>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace andon {

namespace {
// FNV-1a over the whole record: names a record in the save-step lines.
uint64_t recordHash(const BoardCounters& c)
{
    uint64_t h = 14695981039346656037ull;
    const auto* p = reinterpret_cast<const unsigned char*>(&c);
    for (std::size_t i = 0; i < sizeof c; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
} // namespace

CountersWriter::WriteFunction steppedCountersWrite(int pauseMs)
{
    return [pauseMs](const BoardCounters& counters) {
        const auto pause = std::chrono::milliseconds(pauseMs);
        const unsigned long long record = recordHash(counters);
        // One write per line, so a kill never leaves half a line.
        const auto say = [record](const QString& file, const char* step) {
            std::fprintf(stderr, "save-step %s %s %016llx\n", file.toLocal8Bit().constData(), step, record);
        };
        say(QStringLiteral("counters"), "begin");
        std::this_thread::sleep_for(pause);
        QString file; // the folder sync belongs to the file renamed before it
        const bool ok = saveCounters(counters, [&](AtomicWriteStep step, const QString& path) {
            const char* name = "?";
            switch (step) {
            case AtomicWriteStep::WriteTemporary: name = "write"; break;
            case AtomicWriteStep::SyncTemporary: name = "sync"; break;
            case AtomicWriteStep::Rename: name = "rename"; break;
            case AtomicWriteStep::SyncFolder: name = "sync-folder"; break;
            }
            if (step != AtomicWriteStep::SyncFolder) {
                file = QFileInfo(path).fileName();
                if (file.endsWith(QStringLiteral(".tmp")))
                    file.chop(4);
            }
            say(file, name);
            std::this_thread::sleep_for(pause);
        });
        say(QStringLiteral("counters"), ok ? "end" : "failed");
        return ok;
    };
}

void saveAtStartAndEveryTick(Board& board)
{
    // The crash tests need not wait two minutes for a save: one as soon as
    // the board runs, then one after each tick.
    QObject::connect(&board, &Board::started, &board, [&board] { board.saveCounters(); });
    QObject::connect(&board, &Board::ticked, &board, [&board](const BoardTick&) { board.saveCounters(); });
}

} // namespace andon
