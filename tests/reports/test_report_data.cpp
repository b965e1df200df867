// The figures of a shift report gathered from a history: the timeline with
// the status carried over from before the shift, the longest stops, the calls
// and their durations, output per hour against the spread target, and a
// station that logged nothing.
#include "reports/report_data.h"
#include "reports/shift_history.h"

#include <gtest/gtest.h>

using namespace andon;
using andon::test::at;

namespace {
// One second in the day-based units the report's times share with at(), used as the tolerance when
// times are compared.
constexpr double kSecond = 1.0 / 86400.0;

// report() builds shift 1 of the 13th for station 0, which in these tests yields both stations. On
// failure it records the error and returns an empty report, so the test fails at its own asserts
// instead of dereferencing nothing.
struct ReportData : ::testing::Test {
    test::ShiftHistory history;
    ShiftReport report() const
    {
        QString error;
        auto r = buildShiftReport(history, QDate(2026, 12, 13), 1, 0, &error);
        EXPECT_TRUE(r) << error.toStdString();
        return r ? *r : ShiftReport{};
    }
};
} // namespace

// Only the two cards of shift 1 are taken, ordered 3 then 5, and the report spans 06:00 to 14:00.
TEST_F(ReportData, TakesOnlyTheShiftsCardsInStationOrder)
{
    const ShiftReport r = report();
    ASSERT_EQ(r.stations.size(), 2u);
    EXPECT_EQ(r.stations[0].card.station, 3);
    EXPECT_EQ(r.stations[1].card.station, 5);
    EXPECT_DOUBLE_EQ(r.start, at(13, 6, 0));
    EXPECT_DOUBLE_EQ(r.end, at(13, 14, 0));
}

// The first span opens at the shift's start with the status in force before it, and the last span
// is cut at the shift's end; together the eight spans cover 06:00 to 14:00 without gaps.
TEST_F(ReportData, TimelineStartsWithTheStatusInForceAndCoversTheShift)
{
    const ShiftReport r = report();
    const auto& timeline = r.stations[0].timeline;
    struct Expected {
        int fromH, fromM, toH, toM;
        StationStatus status;
    };
    // clang-format off
    const Expected expected[] = {
        {6, 0, 6, 20, StationStatus::Failure},  // carried over from the evening before
        {6, 20, 7, 0, StationStatus::Work},
        {7, 0, 7, 30, StationStatus::Setup},
        {7, 30, 9, 0, StationStatus::Work},
        {9, 0, 9, 45, StationStatus::Failure},
        {9, 45, 12, 0, StationStatus::Work},
        {12, 0, 12, 30, StationStatus::PlannedStop},
        {12, 30, 14, 0, StationStatus::Work},   // the change at 14:30 lies after the shift
    };
    // clang-format on
    ASSERT_EQ(timeline.size(), std::size(expected));
    for (size_t i = 0; i < timeline.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(timeline[i].start, at(13, expected[i].fromH, expected[i].fromM), kSecond);
        EXPECT_NEAR(timeline[i].end, at(13, expected[i].toH, expected[i].toM), kSecond);
        EXPECT_EQ(timeline[i].status, expected[i].status);
    }
}

// Non-work spans are sorted by length, so the 09:00–09:45 failure (2700 s) comes first and the
// carried-over 06:00–06:20 failure (1200 s) last. The two 1800 s stops keep the order setup, then
// planned stop.
TEST_F(ReportData, LongestStopsAreTheLongestNonWorkSpansLongestFirst)
{
    const ShiftReport r = report();
    const auto& stops = r.stations[0].longestStops;
    ASSERT_EQ(stops.size(), 4u);
    const double seconds[] = {2700, 1800, 1800, 1200};
    const StationStatus status[] = {StationStatus::Failure, StationStatus::Setup, StationStatus::PlannedStop,
                                    StationStatus::Failure};
    for (size_t i = 0; i < stops.size(); ++i) {
        EXPECT_NEAR(stops[i].seconds(), seconds[i], 0.01) << i;
        EXPECT_EQ(stops[i].status, status[i]) << i;
    }
}

TEST_F(ReportData, KeepsOnlyTheTenLongestOfManyStops)
{
    // Twelve failures of 1 to 12 minutes, each followed by work.
    history.eventList.clear();
    // For each k, a failure opens on an hour or half hour and work follows k minutes later: k=1
    // runs from 06:30 to 06:31, k=2 from 07:00 to 07:02, and k=12 from 12:00 to 12:12. So the kept
    // ten run from 720 s down to 180 s.
    for (int k = 1; k <= 12; ++k) {
        history.status(13, 6 + k / 2, (k % 2) * 30, StationStatus::Failure);
        history.status(13, 6 + k / 2, (k % 2) * 30 + k, StationStatus::Work);
    }
    const ShiftReport r = report();
    const auto& stops = r.stations[0].longestStops;
    ASSERT_EQ(stops.size(), static_cast<size_t>(kLongestStops));
    for (size_t i = 1; i < stops.size(); ++i)
        EXPECT_GE(stops[i - 1].seconds(), stops[i].seconds());
    EXPECT_NEAR(stops.front().seconds(), 720, 0.01);
    EXPECT_NEAR(stops.back().seconds(), 180, 0.01); // the two shortest fell out
}

// A call made before the shift counts from 06:00, so the 05:50 call shows 600 s. The call still
// open at the end runs from 13:50 to 14:00, also 600 s, and is not marked cancelled.
TEST_F(ReportData, CallsAreClippedToTheShiftAndSayHowTheyEnded)
{
    const ShiftReport r = report();
    const auto& calls = r.stations[0].calls;
    struct Expected {
        AndonCall call;
        int fromH, fromM;
        double seconds;
        bool cancelled;
    };
    // clang-format off
    const Expected expected[] = {
        {AndonCall::TechnicalHelp, 6, 0, 600, true},   // made at 05:50, counted from the shift's start
        {AndonCall::Help,          10, 0, 300, true},
        {AndonCall::Help,          13, 50, 600, false}, // open at the end
    };
    // clang-format on
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].call, expected[i].call);
        EXPECT_NEAR(calls[i].start, at(13, expected[i].fromH, expected[i].fromM), kSecond);
        EXPECT_NEAR(calls[i].seconds(), expected[i].seconds, 0.01);
        EXPECT_EQ(calls[i].cancelled, expected[i].cancelled);
    }
}

// Eight clock-hour bars: station 3's target of 400 spread over eight hours gives 50 per bar.
TEST_F(ReportData, HoursCarryOutputAndTheTargetSpreadOverTheShift)
{
    const ShiftReport r = report();
    const auto& hours = r.stations[0].hours;
    ASSERT_EQ(hours.size(), 8u);
    EXPECT_NEAR(hours[0].hourStart, at(13, 6, 0), kSecond);
    EXPECT_DOUBLE_EQ(hours[1].products, 55);
    for (const auto& h : hours)
        EXPECT_NEAR(h.target.value_or(-1), 50.0, 1e-6);
}

// With a 06:30–14:30 shift and a target of 80, the rate is 10 per hour. The half-covered 06:00 and
// 14:00 bars get 5 each and the seven full hours get 10, which makes nine bars.
TEST_F(ReportData, ShiftStartingOnTheHalfHourGivesPartHoursAPartTarget)
{
    history.cards.clear();
    HistoryShiftCard c = test::shiftCard(3, QStringLiteral("Prasa"), at(13, 6, 30), at(13, 14, 30));
    c.shiftTarget = 80;
    history.cards.push_back(c);
    const ShiftReport r = report();
    const auto& hours = r.stations[0].hours;
    ASSERT_EQ(hours.size(), 9u);
    EXPECT_NEAR(hours.front().target.value_or(-1), 5.0, 1e-6);
    EXPECT_NEAR(hours[1].target.value_or(-1), 10.0, 1e-6);
    EXPECT_NEAR(hours.back().target.value_or(-1), 5.0, 1e-6);
    EXPECT_DOUBLE_EQ(hours.front().products, 10); // the 06:00 bar
}

// A station with no events gets a single span with no status covering all eight hours (28800 s),
// no stops, no calls, and hourly bars with no target and zero products.
TEST_F(ReportData, StationWithNoEventsHasOneUnknownSpanAndNothingElse)
{
    const ShiftReport r = report();
    const StationReport& idle = r.stations[1];
    ASSERT_EQ(idle.timeline.size(), 1u);
    EXPECT_FALSE(idle.timeline[0].status);
    EXPECT_NEAR(idle.timeline[0].seconds(), 8 * 3600.0, 0.01);
    EXPECT_TRUE(idle.longestStops.empty());
    EXPECT_FALSE(idle.longestStopSeconds());
    EXPECT_TRUE(idle.calls.empty());
    ASSERT_EQ(idle.hours.size(), 8u);
    EXPECT_FALSE(idle.hours[0].target); // no target set
    EXPECT_DOUBLE_EQ(idle.hours[0].products, 0);
}

// Fifteen hundred counter resets at 13:00, then a setup at 13:55: the last span must be that
// setup, running 300 s to the shift's end.
TEST_F(ReportData, FollowsTheReadersPages)
{
    // More events inside the shift than one page holds: the last change
    // still shapes the timeline.
    for (int k = 0; k < 1500; ++k)
        history.add(13, 13, 0, EventKind::CounterReset, 0);
    history.status(13, 13, 55, StationStatus::Setup);
    const ShiftReport r = report();
    const auto& timeline = r.stations[0].timeline;
    EXPECT_EQ(timeline.back().status, StationStatus::Setup);
    EXPECT_NEAR(timeline.back().seconds(), 300, 0.01);
}

// Each refusal returns no report and names its cause in error: a missing shift 3, an absent
// station 7, or the reason the history gives for being unreadable.
TEST_F(ReportData, RefusesAnUnreadableHistoryOrAMissingShift)
{
    QString error;
    EXPECT_FALSE(buildShiftReport(history, QDate(2026, 12, 13), 3, 0, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nie zawiera zmiany 3"))) << error.toStdString();
    EXPECT_FALSE(buildShiftReport(history, QDate(2026, 12, 13), 1, 7, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("stanowiska 7"))) << error.toStdString();
    history.healthNow = {false, QStringLiteral("plik uszkodzony")};
    EXPECT_FALSE(buildShiftReport(history, QDate(2026, 12, 13), 1, 0, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("plik uszkodzony"))) << error.toStdString();
}
