// Button navigation event by event, without an engine or a thread: each row
// is one event and the state it leaves behind.
#include "engine/button_navigation.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {
using namespace andon;

// Each event maps to one ButtonNavigation call in the switch below. Started and
// StartedWithNavigation both call started, passing false and true respectively.
enum class Event { Started, StartedWithNavigation, Toggled, Pressed, Second, MouseChose };

// A row holds one event and its inputs, then the whole state expected after that event. Omitted
// trailing fields keep their defaults, so accepted stays true except where a MouseChose row says
// otherwise.
struct Row {
    const char* what;
    Event event;
    int station = 0;                         // Pressed, MouseChose
    StationMode mode = StationMode::Machine; // Pressed
    // afterwards
    bool on = false;
    int selected = 0;
    Page page = Page::Wall;
    int step = 0;
    int secondsLeft = 0;
    // This is compared only with stationChosen's return value. For every other event the local
    // result stays true, so those rows leave it at the default.
    bool accepted = true; // MouseChose's answer
};

// Every press passes this as the return time. Rows expect a press to reset returnSecondsLeft to 3
// and each Second to lower it: 3, 2, 1. The Second after 1 drops the page to the wall with step 0.
constexpr int kReturn = 3;
constexpr StationMode kMachine = StationMode::Machine;
constexpr StationMode kEventsOnly = StationMode::EventsOnly;

TEST(ButtonNavigation, EachEventLeavesTheStateOfItsRow)
{
    // Rows run in order against one shared state, so each row's expectation depends on every row
    // above it. Inserting or reordering rows shifts the later ones. Switching off leaves
    // returnSecondsLeft at 3, and only the next Second clears it to 0.
    const Row rows[] = {
        {"a start without it leaves it off", Event::Started, 0, kMachine, false, 0, Page::Wall, 0, 0},
        {"off, a page button does nothing", Event::Pressed, 1, kMachine, false, 0, Page::Wall, 0, 0},
        {"off, the mouse chooses", Event::MouseChose, 5, kMachine, false, 5, Page::Wall, 0, 0, true},
        {"on: the wall with station 1", Event::Toggled, 0, kMachine, true, 1, Page::Wall, 0, 0},
        {"on, the mouse cannot choose", Event::MouseChose, 3, kMachine, true, 1, Page::Wall, 0, 0, false},
        {"a machine's first page is its detail", Event::Pressed, 1, kMachine, true, 1, Page::Detail, 1, kReturn},
        {"the return time runs", Event::Second, 0, kMachine, true, 1, Page::Detail, 1, kReturn - 1},
        {"the next press: events, time afresh", Event::Pressed, 1, kMachine, true, 1, Page::Events, 2, kReturn},
        {"after the events the wall", Event::Pressed, 1, kMachine, true, 1, Page::Wall, 0, 0},
        {"an event-only station starts at events", Event::Pressed, 2, kEventsOnly, true, 2, Page::Events, 2, kReturn},
        {"another station starts afresh", Event::Pressed, 4, kMachine, true, 4, Page::Detail, 1, kReturn},
        {"second 1 of 3", Event::Second, 0, kMachine, true, 4, Page::Detail, 1, 2},
        {"second 2 of 3", Event::Second, 0, kMachine, true, 4, Page::Detail, 1, 1},
        {"the time is out: the wall", Event::Second, 0, kMachine, true, 4, Page::Wall, 0, 0},
        {"nothing left to count", Event::Second, 0, kMachine, true, 4, Page::Wall, 0, 0},
        {"after the return the station starts afresh", Event::Pressed, 4, kMachine, true, 4, Page::Detail, 1, kReturn},
        {"off: the wall with station 1", Event::Toggled, 0, kMachine, false, 1, Page::Wall, 0, kReturn},
        {"off, a second clears the return time", Event::Second, 0, kMachine, false, 1, Page::Wall, 0, 0},
        {"no station 0", Event::MouseChose, 0, kMachine, false, 1, Page::Wall, 0, 0, false},
        {"no station 13", Event::MouseChose, 13, kMachine, false, 1, Page::Wall, 0, 0, false},
        {"station 12", Event::MouseChose, 12, kMachine, false, 12, Page::Wall, 0, 0, true},
        {"a start that asks for it turns it on", Event::StartedWithNavigation, 0, kMachine, true, 12, Page::Wall, 0, 0},
    };

    // A plain mutex is enough here. Each row takes its own lock and hands it to the navigation
    // call, because every call takes the lock as a parameter.
    std::mutex mutex;
    LiveState live;
    ButtonNavigation navigation(live);
    for (const Row& row : rows) {
        RecordsLock lk(mutex);
        bool accepted = true;
        switch (row.event) {
        case Event::Started: navigation.started(lk, false); break;
        case Event::StartedWithNavigation: navigation.started(lk, true); break;
        case Event::Toggled: navigation.toggled(lk); break;
        case Event::Pressed: navigation.pageButtonPressed(lk, row.station, row.mode, kReturn); break;
        case Event::Second: navigation.secondPassed(lk); break;
        // stationChosen is the only call that answers. It refuses while the buttons navigate, and
        // it refuses station numbers outside 1 to 12.
        case Event::MouseChose: accepted = navigation.stationChosen(lk, row.station); break;
        }
        EXPECT_EQ(live.buttonNavigation, row.on) << row.what;
        EXPECT_EQ(live.selectedStation, row.selected) << row.what;
        EXPECT_EQ(live.requestedPage, row.page) << row.what;
        EXPECT_EQ(live.pageButtonStep, row.step) << row.what;
        EXPECT_EQ(live.returnSecondsLeft, row.secondsLeft) << row.what;
        EXPECT_EQ(accepted, row.accepted) << row.what;
        // A window follows the requested page only while the buttons navigate.
        EXPECT_EQ(ButtonNavigation::pageToShow(live), row.on ? std::optional<Page>(row.page) : std::nullopt)
            << row.what;
    }
}

} // namespace
