#pragma once
// The first tab of the settings window: the greeting, the three steps the desktop needs
// (file-manager extension, accessibility, desktop placement) each with its state and a
// button that leads to where it is granted, the press-and-hold hint and the start button,
// which ends onboarding and closes the window. The rows follow the permission monitor.

#include "ZelkApp/SettingsWindow/PermissionMonitor.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;

namespace zelk {

class Settings;

// One step of the Welcome page; its texts are shown as given.
class PermissionRow : public QWidget {
    Q_OBJECT

public:
    struct Data {
        QString symbol;
        QColor tint;
        QString title;
        QString detail;
        bool done = false;
        QString button;
        std::function<void()> action;
    };

    explicit PermissionRow(QWidget* parent = nullptr);
    void setData(Data data);
    const Data& data() const { return data_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* button() const { return button_; }
    // The "allowed" mark, shown instead of the button once the step is done.
    QWidget* doneMark() const { return doneMark_; }

private:
    Data data_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    QPushButton* button_;
    QWidget* doneMark_;
};

class WelcomePage : public QWidget {
    Q_OBJECT

public:
    WelcomePage(PermissionMonitor& state, Settings& settings, QWidget* parent = nullptr);

    // The steps in order: file-manager extension, accessibility, desktop placement.
    const std::array<PermissionRow*, 3>& rows() const { return rows_; }
    QPushButton* startButton() const { return start_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateRows();
    void start();
    void explain(const QString& title, const QString& text);
    void allowAccessibility();

    PermissionMonitor& state_;
    Settings& settings_;
    std::array<PermissionRow*, 3> rows_{};
    QPushButton* start_;
};

}  // namespace zelk
