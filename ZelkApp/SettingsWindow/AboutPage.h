#pragma once
// The third tab of the settings window: the application's icon, name and version, and
// the statement that nothing leaves the machine.

#include <QString>
#include <QWidget>

class QLabel;

namespace zelk {

class AboutPage : public QWidget {
    Q_OBJECT

public:
    explicit AboutPage(QWidget* parent = nullptr);

    // The version line for `version` (the application's version; "1.0" when it is empty).
    static QString versionLine(const QString& version);

    QLabel* versionLabel() const { return version_; }

private:
    QLabel* version_;
};

}  // namespace zelk
