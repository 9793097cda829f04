#pragma once
// The second tab of the settings window: the login item, the status item, the
// press-and-hold menu and how results are written. Every control writes its setting at
// once and shows the settings object's current value, so a change made elsewhere (the
// status menu's press switch) appears here at once. The login item is the exception: its
// toggle starts from the state read when the window was built and registers or removes
// the autostart entry only when the user changes it.

#include "ZelkApp/Base/ViewState.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace zelk {

class Settings;

class GeneralPage : public QWidget {
    Q_OBJECT

public:
    GeneralPage(Settings& settings, bool launchAtLogin, QWidget* parent = nullptr);

    // The hold-duration slider's positions: 0.30 s to 0.80 s in steps of 0.05 s.
    static constexpr double kDelayMin = 0.3;
    static constexpr double kDelayStep = 0.05;
    static constexpr int kDelaySteps = 10;
    static int sliderPosition(double seconds);
    static double sliderSeconds(int position);

    QCheckBox* launchAtLoginToggle() const { return launchAtLoginToggle_; }
    QCheckBox* trayIconToggle() const { return trayIconToggle_; }
    QCheckBox* pressToggle() const { return pressToggle_; }
    QCheckBox* pressInWindowsToggle() const { return pressInWindowsToggle_; }
    QSlider* delaySlider() const { return delaySlider_; }
    QLabel* delayLabel() const { return delayLabel_; }
    QWidget* delayRow() const { return delayRow_; }
    QCheckBox* placeToggle() const { return placeToggle_; }
    QCheckBox* revealToggle() const { return revealToggle_; }
    QComboBox* dpiPicker() const { return dpiPicker_; }
    const LocalState<bool>& launchAtLogin() const { return launchAtLogin_; }

private:
    void showSettings();

    Settings& s_;
    LocalState<bool> launchAtLogin_;
    QCheckBox* launchAtLoginToggle_;
    QCheckBox* trayIconToggle_;
    QCheckBox* pressToggle_;
    QCheckBox* pressInWindowsToggle_;
    QSlider* delaySlider_;
    QLabel* delayLabel_;
    QWidget* delayRow_;
    QCheckBox* placeToggle_;
    QCheckBox* revealToggle_;
    QComboBox* dpiPicker_;
};

}  // namespace zelk
