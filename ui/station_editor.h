#pragma once
// The station editor: every setting of one station's configuration record,
// from whether it is watched at all to the events it reports. It works on
// its own copy: exec() returns Accepted after "OK" with station() holding
// the edited record, and nothing changes anywhere until the caller applies
// it. Each input number field has a "K" button that opens the input picker.
#include <QDialog>

#include <functional>
#include <vector>

#include "records.h"

class QComboBox;
class QFrame;
class QPushButton;

namespace andon {

class NumberField;

class StationEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 758;
    static constexpr int kHeight = 912;

    // `station` is the station's number, 1..12.
    StationEditor(int station, const StationConfig& config, QWidget* parent = nullptr);

    int stationNumber() const { return number_; }
    // The record as "OK" left it; until then (and after "Anuluj") the record
    // the editor was opened with.
    const StationConfig& station() const { return config_; }

    // Sections, for the layout and its tests. The counters section is hidden
    // while the mode list says "events only".
    QFrame* headerSection() const { return header_; }
    QFrame* inputsSection() const { return inputs_; }
    QFrame* countersSection() const { return counters_; }
    QFrame* eventsSection() const { return events_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The controls carry the English names of their record fields as object
    // names ("cycleInput", "name", "statusMode"…); a "K" button is the field's
    // name followed by "Pick".

private:
    void build();
    void buildHeader();
    void buildInputs();
    void buildCounters();
    void buildEvents();
    void layoutSections();
    void pickInput(NumberField* field);
    void confirm();

    // Moves one record field between the record and its control.
    struct Binding {
        std::function<void(const StationConfig&)> show;
        std::function<void(StationConfig&)> store;
    };
    NumberField* inputField(QWidget* parent, const char* name, uint16_t StationConfig::*field, int x, int y);
    NumberField* secondsField(QWidget* parent, const char* name, int32_t StationConfig::*field, int x, int y);

    int number_;
    StationConfig config_;
    std::vector<Binding> bindings_;
    QComboBox* mode_ = nullptr;
    QFrame* header_ = nullptr;
    QFrame* inputs_ = nullptr;
    QFrame* counters_ = nullptr;
    QFrame* events_ = nullptr;
    QFrame* buttonBar_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace andon
