#pragma once
// How each station status is named and coloured wherever it shows: the
// wall's panels, the detail page, the event log and the charts. One table, so
// that a name or a colour changes in one place for all of them.
#include "records/records.h"
#include "support/rgb.h"

namespace andon {

struct StatusLook {
    StationStatus status;
    const char* name;      // UTF-8; the detail page and the event log: "AWARIA"
    const char* panelName; // UTF-8; the panel's status line: "Awaria"
    Rgb panelColour;       // the panel's and the detail page's background
    Rgb eventColour;       // the event grid's text cell of a change to it
    Rgb chartColour;       // its share in the status charts and hour bars
};

// The look of `status`; nullptr for a code no status has (a damaged entry).
const StatusLook* lookOf(StationStatus status);

} // namespace andon
