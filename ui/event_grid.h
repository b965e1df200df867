#pragma once
// The event page's grid: one station's newest events, in two columns of 30
// or, in the large layout, one column of 20.
#include <QTableWidget>

#include <array>

#include "records/records.h"

namespace andon {

class EventGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kShown = 60; // the most events a layout shows

    explicit EventGrid(QWidget* parent = nullptr);

    void setLargeLayout(bool large);
    void toggleLayout() { setLargeLayout(twoColumns_); }
    bool twoColumns() const { return twoColumns_; }

    // Fills the grid from copies of the station's newest events.
    void showEvents(const std::array<EventEntry, kShown>& events, const StationConfig& station);

private:
    void applyLayout();

    bool twoColumns_ = true;
};

} // namespace andon
