#pragma once
// The global settings: what the display does after start, the size of the
// event register view, when the display returns to the wall, the caption at
// the top, the shift scheme and the OEE's colour thresholds. Same pattern as the station editor: it works
// on a copy, exec() returns Accepted after "OK" with settings() holding the
// edited values, and nothing else changes until the caller applies them.
#include <QDialog>
#include <QString>

#include <functional>

#include "records/record_files.h"
#include "records/records.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace andon {

class NumberField;

struct GlobalSettings {
    bool startWithButtonNavigation = false;
    bool largeEventLayout = false;
    int returnSeconds = 60;
    int shiftScheme = 0; // 0: 6-14-22, 1: 7-15-23
    QString topCaption;
    OeeThresholds oee; // the OEE's colours: green from `good`, yellow from `fair`

    bool operator==(const GlobalSettings&) const = default;
};

GlobalSettings globalSettingsOf(const BoardConfig& config);
// Stores the settings in the record: the return time within 30..9999, the
// caption in code page 1250 cut to its field.
void applyGlobalSettings(const GlobalSettings& settings, BoardConfig& config);

class GlobalSettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinReturnSeconds = 30;
    static constexpr int kMaxReturnSeconds = 9999;

    explicit GlobalSettingsDialog(const GlobalSettings& settings, QWidget* parent = nullptr);

    // As "OK" left them; until then (and after "Anuluj") the values it was opened with.
    const GlobalSettings& settings() const { return settings_; }
    // The controls hold something other than what the dialogue opened with.
    bool hasUnsavedEdits();
    // Asked when Esc or the close box would throw edits away; true lets them
    // go. Unset: a message box asks. "Anuluj" never asks.
    void setConfirmDiscard(std::function<bool()> confirm) { confirmDiscard_ = std::move(confirm); }

    QCheckBox* startWithButtonNavigation() const { return startWithButtonNavigation_; }
    QCheckBox* largeEventLayout() const { return largeEventLayout_; }
    NumberField* returnSeconds() const { return returnSeconds_; }
    QLineEdit* topCaption() const { return topCaption_; }
    QRadioButton* shiftScheme(int scheme) const { return scheme == 0 ? scheme0_ : scheme1_; }
    NumberField* oeeGood() const { return oeeGood_; }
    NumberField* oeeFair() const { return oeeFair_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

public slots:
    void reject() override;

private:
    void confirm();
    GlobalSettings edited();

    GlobalSettings settings_;
    GlobalSettings shown_;
    std::function<bool()> confirmDiscard_;
    QCheckBox* startWithButtonNavigation_ = nullptr;
    QCheckBox* largeEventLayout_ = nullptr;
    NumberField* returnSeconds_ = nullptr;
    QLineEdit* topCaption_ = nullptr;
    QRadioButton* scheme0_ = nullptr;
    QRadioButton* scheme1_ = nullptr;
    NumberField* oeeGood_ = nullptr;
    NumberField* oeeFair_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace andon
