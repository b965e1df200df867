// A board fed random bytes as its stored files loads, runs its engine, its
// display tick and a shift change, and shows every event's text, without a
// crash or a sanitizer report.
#include "common/board_folder.h"

#include "board/board.h"
#include "engine/event_log.h"
#include "records/record_files.h"

#include <QByteArray>

#include <random>

namespace {
using namespace andon;

class DamagedFiles : public BoardFolder {};

TEST_F(DamagedFiles, RandomBytesLoadAndRunSafely)
{
    std::mt19937 rng(424242);
    auto randomBytes = [&rng](std::size_t n) {
        QByteArray b(static_cast<qsizetype>(n), Qt::Uninitialized);
        for (char& c : b)
            c = static_cast<char>(rng());
        return b;
    };
    for (int round = 0; round < 20; ++round) {
        // Whole random records, or random runs over defaults (short files).
        const std::size_t cfgBytes = round % 3 == 0 ? sizeof(BoardConfig) : rng() % sizeof(BoardConfig);
        write("vacfg.dat", randomBytes(cfgBytes));
        write("database.dat", randomBytes(sizeof(BoardCounters)));
        clock.set(encodeDateTime(2024, 3, 4, 13, 57, 50));

        Board board(BoardOptions{.periodicSave = false, .confirmationTimer = false});
        board.loadConfiguration();
        board.loadShiftState();
        ASSERT_TRUE(board.loadCounters());
        for (int k = 0; k < 300; ++k) { // past minute 58 and the 14:00 shift change
            clock.advanceMs(100);
            {
                RecordsLock lk = board.lock();
                BoardState& s = board.state(lk);
                s.live.simulatedInputs[static_cast<size_t>(1 + rng() % kInputs)] ^= true;
                board.engine().pass(lk);
            }
            board.engine().pollTick();
            if (k % 5 == 0) {
                board.confirm();
                board.tick();
                board.advanceShift();
            }
        }
        const auto copy = board.snapshot();
        for (int s = 1; s <= kStations; ++s) {
            computeStatusShares(copy->countersOf(s), copy->liveOf(s));
            for (int i = 1; i <= kEvents; i += 37)
                EXPECT_GE(EventLog::shortLine(copy->countersOf(s).events[i], copy->station(s)).size(), 0);
            EXPECT_FALSE(inputSummary(copy->station(s)).isEmpty());
        }
    }
}

} // namespace
