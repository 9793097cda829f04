/*
 * Builds the settings page that shows the application's identity above a wrapped statement. All of
 * it is laid out once in the constructor, from two section boxes stacked in one column, and
 * nothing is refreshed afterwards.
 */
#include "ZelkApp/SettingsWindow/AboutPage.h"

#include "ZelkApp/Base/AppIcon.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/SettingsWindowStyle.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace zelk {

using SettingsWindowStyle::TextStyle;

// Static, so the text can be had without building a page. An empty version is replaced before
// formatting, so the line never ends without a number.
QString AboutPage::versionLine(const QString& version) {
    return StatusStrings::format("バージョン %@",
                                 {(version.isEmpty() ? QStringLiteral("1.0") : version).toStdString()});
}

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(12);

    QGroupBox* identity = SettingsWindowStyle::section(QString(), this);
    auto* stack = new QVBoxLayout(identity);
    stack->setSpacing(6);
    stack->setContentsMargins(8, 8, 8, 8);
    auto* icon = new QLabel(identity);
    // The pixmap is made for the pixel ratio at construction time, while the label keeps a fixed
    // logical size of 80 x 80.
    icon->setPixmap(AppIcon::pixmap(80, devicePixelRatioF()));
    icon->setFixedSize(80, 80);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Vantrel"), identity);
    name->setFont(SettingsWindowStyle::font(TextStyle::title, QFont::DemiBold));
    stack->addWidget(name, 0, Qt::AlignHCenter);
    // The application version is read here once, so it must be set before the page is built.
    version_ = new QLabel(versionLine(QCoreApplication::applicationVersion()), identity);
    SettingsWindowStyle::makeSecondary(version_);
    stack->addWidget(version_, 0, Qt::AlignHCenter);
    form->addWidget(identity);

    QGroupBox* statementBox = SettingsWindowStyle::section(QString(), this);
    auto* statementLayout = new QVBoxLayout(statementBox);
    auto* statement = new QLabel(
        StatusStrings::text("Vantrel はネットワークに接続しません。変換・編集・文字認識はすべてこの"
                            "コンピュータの中で行われ、ファイルやその内容が外部に送られることはありません。"),
        statementBox);
    // Without wrapping, the label would ask for the width of its whole text on one line.
    statement->setWordWrap(true);
    SettingsWindowStyle::makeSecondary(statement);
    statementLayout->addWidget(statement);
    form->addWidget(statementBox);
    // The stretch takes the spare height and keeps both boxes at the top.
    form->addStretch(1);
}

}  // namespace zelk
