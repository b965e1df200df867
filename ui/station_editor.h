#pragma once
// The station editor: every setting of one station's configuration record,
// from whether it is watched at all to the events it reports. It works on
// its own copy: exec() returns Accepted after "OK" with station() holding
// the edited record, and nothing changes anywhere until the caller applies
// it. Each input number field has a "K" button that opens the input picker.
//
// For a plant with many similar stations: "Kopiuj ze stanowiska" fills every
// control from another station except this station's own names (name, short
// name, description) and whether it is watched. Beside each input field a
// hint names what looks wrong (the input used twice, by this or another
// active station, beyond the concentrator, or missing where the chosen mode
// needs it); hints never stop "OK". Fields the chosen modes ignore stay in
// place, disabled. Esc and the close box ask before edits are thrown away;
// "Anuluj" throws them away at once.
#include <QDialog>

#include <functional>
#include <vector>

#include "records/records.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace andon {

class NumberField;

struct StationEditorOptions {
    // The stations as they are now: what "Kopiuj ze stanowiska" copies from,
    // and the inputs the other active stations use. The edited station's own
    // entry is not read.
    PerStation<StationConfig> stations{};
    // The concentrator's inputs: 16 per module; the simulator has 64.
    int inputCount = kInputs;
    // Asked when Esc or the close box would throw edits away; true lets them
    // go. Empty: a message box asks.
    std::function<bool()> confirmDiscard;
};

// The inputs a concentrator with `modules` modules has; 0 is the simulator.
int inputCountOf(int modules);

class StationEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 758;
    static constexpr int kHeight = 912;

    // `station` is the station's number, 1..12.
    StationEditor(int station, const StationConfig& config, StationEditorOptions options = {},
                  QWidget* parent = nullptr);

    int stationNumber() const { return number_; }
    // The record as "OK" left it; until then (and after "Anuluj") the record
    // the editor was opened with.
    const StationConfig& station() const { return config_; }

    // Fills the controls from station `from` (1..12, not this one), all but
    // this station's names and its "active" box; nothing is stored until "OK".
    void copyFrom(int from);
    // The controls hold something other than what the editor opened with.
    bool hasUnsavedEdits();
    // The full text of the hint beside an input field ("cycleInput"…); empty
    // when there is nothing to say.
    QString hint(const char* inputField) const;

    // Sections, for the layout and its tests. The counters section is
    // disabled while the mode list says "events only".
    QFrame* headerSection() const { return header_; }
    QFrame* inputsSection() const { return inputs_; }
    QFrame* countersSection() const { return counters_; }
    QFrame* eventsSection() const { return events_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The controls carry the English names of their record fields as object
    // names ("cycleInput", "name", "statusMode"…); a "K" button is the field's
    // name followed by "Pick", its hint label the name followed by "Hint".

public slots:
    // Esc and the close box: asks first when there are unsaved edits.
    void reject() override;

private:
    // Moves one record field between the record and its control. `settle`
    // makes a number field take what is typed (as "OK" does); without it the
    // value is read as it stands, leaving the typing alone.
    struct Binding {
        std::function<void(const StationConfig&)> show;
        std::function<void(StationConfig&, bool settle)> store;
        bool copied = true; // taken over by "Kopiuj ze stanowiska"
    };
    struct InputControl {
        NumberField* field = nullptr;
        QPushButton* pick = nullptr;
        QLabel* hint = nullptr;
        QString hintText;
        // Shown instead of the hint while there is none (an explanation of 0).
        QLabel* quietNote = nullptr;
    };

    void build();
    void buildHeader();
    void buildInputs();
    void buildCounters();
    void buildEvents();
    void buildCopyMenu();
    NumberField* inputField(QWidget* parent, const char* name, uint16_t StationConfig::*field, int x, int y,
                            int hintWidth, int hintX = -1, int hintY = -1);
    NumberField* secondsField(QWidget* parent, const char* name, int32_t StationConfig::*field, int x, int y);
    void showRecord(const StationConfig& record, bool namesToo);
    StationConfig edited(bool settle);
    // Enables what the chosen modes use and writes the hints.
    void refresh();
    void refreshHints(const StationConfig& now);
    void pickInput(int field);
    void confirm();

    int number_;
    StationConfig config_;
    StationConfig shown_{}; // what the controls held when the editor opened
    StationEditorOptions options_;
    std::vector<Binding> bindings_;
    std::vector<InputControl> inputControls_; // one per input field, in the order of the field table
    bool showing_ = false;
    QComboBox* mode_ = nullptr;
    QFrame* header_ = nullptr;
    QFrame* inputs_ = nullptr;
    QFrame* counters_ = nullptr;
    QFrame* events_ = nullptr;
    QFrame* buttonBar_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace andon
