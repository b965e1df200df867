#pragma once
// The production engine: input conditioning, status and andon proposals and
// their confirmation, counting, time accounting and hourly bars.
//
// Locking: the engine thread holds RecordsMutex() for each pass; the
// confirmation timer handler takes it itself. reset_count and InsertBarData
// expect the caller (window thread) to hold it, as does reading or clearing
// LicznikWydajnosci.
#include <QObject>

#include <array>
#include <cstdint>
#include <functional>

class TVA_ENG : public QObject {
    Q_OBJECT
public:
    TVA_ENG();
    ~TVA_ENG() override;

    void Create_gwp();
    void Begin_gwp();
    void End_gwp();

    void reset_count(int nr, int nrc);
    void InsertBarData(int nrsv);

    // Called by the polling thread after each 100 ms sleep when a concentrator
    // is configured; the application wires it to the serial link's request.
    void setPollRequest(std::function<void()> request);

    std::array<int32_t, 65> LicznikWydajnosci{};
};

TVA_ENG& VA_ENG();
