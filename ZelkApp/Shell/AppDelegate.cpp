#include "ZelkApp/Shell/AppDelegate.h"

#include "ZelkApp/Shell/AppStrings.h"
#include "ZelkApp/Shell/Log.h"
#include "ZelkApp/Shell/Settings.h"
#include "ZelkApp/Shell/SingleInstance.h"
#include "ZelkApp/Shell/StatusStrings.h"
#include "ZelkApp/Shell/Warmup.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>

namespace zelk {

namespace {

constexpr std::size_t kListedFiles = 5;

QString text(std::string value) { return QString::fromStdString(value); }

bool isHidden(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isOffered(const std::string& action) {
    const auto& all = ActionCatalog::allActionIDs();
    return action == Act::openSettings || std::find(all.begin(), all.end(), action) != all.end();
}

}  // namespace

bool askToRun(const QString& message, const QString& informative) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Vantrel"));
    // File names are shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(informative);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* run = box.addButton(text(L("実行")), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(text(L("キャンセル")), QMessageBox::RejectRole);
    box.setDefaultButton(run);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == run;
}

AppDelegate::AppDelegate(ActionEntrance& runner, Settings& settings, QObject* parent)
    : QObject(parent), runner_(runner), settings_(settings), confirmer_(askToRun) {
    utility_.setMaxThreadCount(1);
    utility_.setObjectName(QStringLiteral("vantrel.utility"));
}

AppDelegate::~AppDelegate() { utility_.waitForDone(); }

void AppDelegate::willFinishLaunching() {
    (void)Bridge::prepareToken();
    Localization::registerTable(AppStrings::en());
    Localization::registerTable(AppStrings::enMore());
    Localization::registerTable(StatusStrings::en());
}

void AppDelegate::didFinishLaunching() {
    Log::info(QStringLiteral("launched ") + QCoreApplication::applicationFilePath() + QLatin1Char(' ') +
              QCoreApplication::applicationVersion());
    SafeWrite::pruneOldBackups();
    Warmup::run(utility_, this);
    connect(&settings_, &Settings::zelkSettingsChanged, this, &AppDelegate::settingsChanged);
}

void AppDelegate::settingsChanged() {
    if (updateStatusItem) updateStatusItem();
    if (applyPressSettings) applyPressSettings();
}

void AppDelegate::handleMessage(const QString& message) {
    if (message == QLatin1String(SingleInstance::kReopen))
        handleReopen();
    else
        handleURL(message);
}

void AppDelegate::handleReopen() {
    if (showSettings) showSettings();
}

void AppDelegate::handleURL(const QString& url) {
    const auto request = Bridge::request(url.toStdString());
    if (!request) return;
    if (Bridge::authenticateAndRotate(*request, std::chrono::system_clock::now())) {
        runRequest(*request);
        return;
    }
    if (confirming_) return;
    confirming_ = true;
    const bool confirmed = confirmUnauthenticated(*request);
    confirming_ = false;
    if (confirmed) runRequest(*request);
}

void AppDelegate::runRequest(const Bridge::Request& request) {
    std::vector<QString> files;
    files.reserve(request.files.size());
    for (const auto& path : request.files) files.push_back(QString::fromStdString(path));
    runner_.run(QString::fromStdString(request.action), files, ActionOrigin{std::nullopt, false, request.mouse});
}

bool AppDelegate::confirmUnauthenticated(const Bridge::Request& request) {
    if (!isOffered(request.action)) return false;
    const auto [message, informative] = confirmationTexts(request);
    return confirmer_ ? confirmer_(message, informative) : askToRun(message, informative);
}

std::pair<QString, QString> AppDelegate::confirmationTexts(const Bridge::Request& request) {
    QStringList lines;
    for (std::size_t i = 0; i < std::min(request.files.size(), kListedFiles); ++i)
        lines << displayPath(QString::fromStdString(request.files[i]));
    if (request.files.size() > kListedFiles)
        lines << text(formatString(L("ほか %d 件"), {request.files.size() - kListedFiles}));

    const QString message = text(formatString(L("「%@」を実行しますか?"), {ActionCatalog::title(request.action)}));
    const QString informative = text(L("Finder 以外から届いた要求です。心当たりがなければキャンセルしてください。")) +
                                QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    return {message, informative};
}

QString AppDelegate::displayPath(const QString& path) { return displayPath(path, QDir::homePath()); }

QString AppDelegate::displayPath(const QString& path, const QString& home) {
    QString shown = path;
    if (path == home)
        shown = QStringLiteral("~");
    else if (path.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + path.mid(home.size());

    QList<uint> scalars = shown.toUcs4();
    for (uint& c : scalars)
        if (isHidden(c)) c = 0xFFFD;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

}  // namespace zelk
