#pragma once
// Real payloads for the plant view's tests: the sample board's stations as
// the board's own publisher writes them (stationState), with a status or
// call set where a test needs one.
#include "plant/payloads.h"
#include "tools/sample_board.h"

#include <QByteArray>

#include <map>
#include <memory>

namespace planttest {

struct SampleBoard {
    std::unique_ptr<andon::BoardState> state = std::make_unique<andon::BoardState>();

    explicit SampleBoard(double now) { andon::fillSampleBoard(*state, now, 12); }
    // Station s's retained state, as the board publishes it.
    QByteArray payload(int s) const { return andon::compactJson(andon::stationState(*state, s)); }
    std::map<int, QByteArray> payloads() const
    {
        std::map<int, QByteArray> out;
        for (int s = 1; s <= andon::kStations; ++s)
            if (state->station(s).active)
                out[s] = payload(s);
        return out;
    }
};

inline QByteArray stateTopic(const QString& board, int s)
{
    return (board + QStringLiteral("/station/%1/state").arg(s)).toUtf8();
}

} // namespace planttest
