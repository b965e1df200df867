#pragma once
// Button navigation: while it is on, each station's page-button input steps
// through that station's pages (detail, events, back to the wall; an
// event-only station has no detail page), the wall comes back by itself when
// the return time runs out, and the mouse cannot choose a station.
//
// Its state lives in the LiveState, so that every snapshot carries it to
// whoever draws; this class is the one place that changes it, one named step
// per event, each under the records lock on the thread that meets the event:
// the engine's pass (a page button), the Board's tick (a second, the start)
// and the window's requests through the Board (switching, a station chosen).
#include <optional>

#include "engine/live_state.h"
#include "records/records_lock.h"

namespace andon {

class ButtonNavigation {
public:
    explicit ButtonNavigation(LiveState& live) : live_(live) {}

    // The board has started: on when the configuration asks for it, otherwise
    // as it was.
    void started(const RecordsLock&, bool startWithButtonNavigation);
    // Switched on or off (the status bar): either way the wall comes first
    // with station 1 selected.
    void toggled(const RecordsLock&);
    // The page button of `station` rose. The first press for a station shows
    // its first page, the next ones step on, the one after the events page
    // shows the wall; a page shown starts the return time (`returnSeconds`)
    // afresh. Nothing while off.
    void pageButtonPressed(const RecordsLock&, int station, StationMode mode, int returnSeconds);
    // One second passed: the return time runs down and shows the wall when it
    // runs out. Off, nothing is counted.
    void secondPassed(const RecordsLock&);
    // The mouse chose `station` (a double-click on its panel): false, and
    // nothing changes, while on or for no station.
    bool stationChosen(const RecordsLock&, int station);

    // The page a window must show (read from a snapshot): the requested one
    // while on; none while the mouse navigates.
    static std::optional<Page> pageToShow(const LiveState& live);

private:
    // pageButtonStep: 0 the wall, 1 the detail page, 2 the events page.
    void show(Page page, uint8_t step, int returnSeconds);

    LiveState& live_;
};

} // namespace andon
