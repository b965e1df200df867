// The pauses between attempts to reach the broker: doubling to a ceiling,
// each within ±25 % of its figure, and different from board to board.
#include "plant/reconnect_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
using namespace andon;

TEST(ReconnectPause, DoublesToItsCeilingWithinAQuarterEitherSide)
{
    struct Case {
        double unit;   // what the random source gives
        double factor; // of the figure 1, 2, 4 … 30 s
    };
    const Case cases[] = {{0.0, 0.75}, {0.5, 1.0}, {0.999999, 1.25}};
    const int seconds[] = {1, 2, 4, 8, 16, 30, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        ReconnectPause pause([&] { return c.unit; });
        for (int s : seconds)
            EXPECT_NEAR(pause.nextMs(), s * 1000 * c.factor, 1.0) << s;
        pause.reset();
        EXPECT_NEAR(pause.nextMs(), 1000 * c.factor, 1.0);
    }
    // A source that strays outside [0, 1) still gives a pause within bounds.
    for (double wild : {-3.0, 7.0}) {
        ReconnectPause pause([&] { return wild; });
        const int64_t ms = pause.nextMs();
        EXPECT_GE(ms, 750);
        EXPECT_LE(ms, 1250);
    }
}

// Boards started together draw different pauses, spread over the whole band.
TEST(ReconnectPause, TheSystemsRandomnessSpreadsThePausesOfAFleet)
{
    std::vector<int64_t> pauses; // the sixth of each board, its 30 s figure
    for (int board = 0; board < 400; ++board) {
        ReconnectPause pause;
        for (int i = 0; i < 5; ++i)
            pause.nextMs();
        const int64_t ms = pause.nextMs();
        ASSERT_GE(ms, 22500);
        ASSERT_LE(ms, 37500);
        pauses.push_back(ms);
    }
    const auto [low, high] = std::minmax_element(pauses.begin(), pauses.end());
    EXPECT_LT(*low, 24000);
    EXPECT_GT(*high, 36000);
    std::sort(pauses.begin(), pauses.end());
    EXPECT_GT(std::unique(pauses.begin(), pauses.end()) - pauses.begin(), 300);
}

} // namespace
