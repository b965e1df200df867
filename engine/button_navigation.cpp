/*
 * Carries out each button-navigation step on the LiveState fields buttonNavigation, requestedPage,
 * selectedStation, pageButtonStep and returnSecondsLeft. Every public step takes the records lock
 * only as proof that it is held, and only show() raises shownChanges.
 */
#include "engine/button_navigation.h"

namespace andon {

void ButtonNavigation::started(const RecordsLock&, bool startWithButtonNavigation)
{
    if (startWithButtonNavigation)
        live_.buttonNavigation = true;
}

void ButtonNavigation::toggled(const RecordsLock&)
{
    live_.buttonNavigation = !live_.buttonNavigation;
    live_.requestedPage = Page::Wall;
    // Station 1 and step 0 are set even when switching off, so the next switch-on starts from the
    // wall.
    live_.selectedStation = 1;
    live_.pageButtonStep = 0;
}

void ButtonNavigation::pageButtonPressed(const RecordsLock&, int station, StationMode mode, int returnSeconds)
{
    if (!live_.buttonNavigation || !isStation(station))
        return;
    // Another station's button starts at that station's first page.
    if (live_.selectedStation != station)
        live_.pageButtonStep = 0;
    // Machine station: step 0 shows detail (step 1), step 1 shows events (step 2), step 2 shows
    // the wall (step 0). An event-only station goes from 0 straight to events, so its next press
    // shows the wall. Any other step value does nothing.
    switch (live_.pageButtonStep) {
    case 0:
        live_.selectedStation = static_cast<uint8_t>(station);
        if (mode == StationMode::Machine)
            show(Page::Detail, 1, returnSeconds);
        else
            show(Page::Events, 2, returnSeconds);
        break;
    case 1: show(Page::Events, 2, returnSeconds); break;
    // A return time of 0 stops the countdown while the wall is shown.
    case 2: show(Page::Wall, 0, 0); break;
    default: break;
    }
}

void ButtonNavigation::secondPassed(const RecordsLock&)
{
    if (!live_.buttonNavigation) {
        live_.returnSecondsLeft = 0;
        return;
    }
    // Only a countdown that reaches zero here brings back the wall; one already at zero stays
    // idle. Unlike show(), this does not raise shownChanges.
    if (live_.returnSecondsLeft > 0 && --live_.returnSecondsLeft == 0) {
        live_.requestedPage = Page::Wall;
        live_.pageButtonStep = 0;
    }
}

bool ButtonNavigation::stationChosen(const RecordsLock&, int station)
{
    if (live_.buttonNavigation || !isStation(station))
        return false;
    live_.selectedStation = static_cast<uint8_t>(station);
    return true;
}

std::optional<Page> ButtonNavigation::pageToShow(const LiveState& live)
{
    if (!live.buttonNavigation)
        return std::nullopt;
    return live.requestedPage;
}

void ButtonNavigation::show(Page page, uint8_t step, int returnSeconds)
{
    ++live_.shownChanges; // a page asked for by a button is shown at once
    live_.requestedPage = page;
    live_.pageButtonStep = step;
    live_.returnSecondsLeft = returnSeconds;
}

} // namespace andon
