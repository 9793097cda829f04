/*
 * Runs the application's launch steps and routes messages, which either reopen the settings or
 * carry an action request. A request that Bridge authenticates goes straight to the action runner.
 * Any other must name a known action, has its paths resolved and filtered, and runs only after the
 * user confirms it. The confirmation text is built from the same resolved list that is then run.
 * One flag keeps a second question from being asked while the first is open.
 */
#include "ZelkApp/Shell/AppDelegate.h"

#include "ZelkApp/Base/AppStrings.h"
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Base/SingleInstance.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/Shell/Warmup.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

namespace zelk {

namespace {

QString text(std::string value) { return QString::fromStdString(value); }

// Matches characters that show nothing or change the layout of a line: control codes, zero-width
// and direction marks, line and paragraph separators, and the byte order mark. U+202E, for
// example, makes the text after it run right to left.
bool isHidden(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Opening the settings is accepted on its own, whether or not the catalogue lists it.
bool isOffered(const std::string& action) {
    const auto& all = ActionCatalog::allActionIDs();
    return action == Act::openSettings || std::find(all.begin(), all.end(), action) != all.end();
}

// The kernel's and the devices' trees: nothing a request may name, by any spelling.
bool isSystemTree(const std::string& path) {
    for (std::string_view root : {std::string_view("/proc"), std::string_view("/sys"), std::string_view("/dev")})
        if (path == root || (path.starts_with(root) && path[root.size()] == '/')) return true;
    return false;
}

// The path with "." and ".." and repeated slashes folded away, as written, links untouched.
std::string lexicallyClean(const std::string& path) {
    // "/tmp/../proc//1" becomes "/proc/1", so the tree test also catches such detours.
    return QDir::cleanPath(QString::fromStdString(path)).toStdString();
}

// What the action will do with the files, in one sentence.
QString effectOf(const std::string& action) {
    // Opening the settings touches no files, so there is no effect to describe. Actions not
    // matched below get the last sentence, about new files next to the originals, so a new action
    // that behaves otherwise needs its own case.
    if (action == Act::openSettings) return {};
    if (action == Act::copyText) return text(L("これらのファイルの文字をクリップボードにコピーします。"));
    if (Act::isEditor(action)) return text(L("これらのファイルを編集用のウインドウで開きます。"));
    if (action.starts_with("img.rotate.") || action.starts_with("img.flip.") || action == Act::imgStripMetadata ||
        action.starts_with("pdf.rotate."))
        return text(L("これらのファイルを書き換えます。完了の通知から元に戻せます。"));
    if (action == Act::combineToPDF || action == Act::pdfMerge)
        return text(L("これらのファイルから新しいファイルを一つ作り、最初のファイルの隣に置きます。"));
    return text(L("新しいファイルを作り、それぞれ元のファイルの隣に置きます。"));
}

}  // namespace

AppDelegate::AppDelegate(ActionEntrance& runner, Settings& settings, QObject* parent)
    : QObject(parent), runner_(runner), settings_(settings), confirmer_(ConfirmationDialog::ask) {
    // One thread, so background jobs run one after another.
    utility_.setMaxThreadCount(1);
    utility_.setObjectName(QStringLiteral("vantrel.utility"));
}

// Waits for queued work, which may still use this object, before its members go away.
AppDelegate::~AppDelegate() { utility_.waitForDone(); }

void AppDelegate::willFinishLaunching() {
    (void)Bridge::prepareToken();
    registerEnglishTables();
}

void AppDelegate::registerEnglishTables() {
    Localization::registerTable(AppStrings::en());
    Localization::registerTable(AppStrings::enMore());
    Localization::registerTable(StatusStrings::en());
    Localization::registerTable(ErrorText::english());
}

void AppDelegate::didFinishLaunching() {
    Log::info(QStringLiteral("launched ") + QCoreApplication::applicationFilePath() + QLatin1Char(' ') +
              QCoreApplication::applicationVersion());
    SafeWrite::pruneOldBackups();
    Warmup::run(utility_, this);
    // Connected at the end of launch, so earlier setting changes are not passed on from here.
    connect(&settings_, &Settings::zelkSettingsChanged, this, &AppDelegate::settingsChanged);
}

// Both callbacks are optional, and an unset one is skipped.
void AppDelegate::settingsChanged() {
    if (updateStatusItem) updateStatusItem();
    if (applyPressSettings) applyPressSettings();
}

// Anything other than the reopen word is treated as a request URL.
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
    // A message that cannot be read as a request is dropped without a question.
    if (!request) return;
    // Tried before the checks below, so an authenticated request runs with its paths as sent, even
    // while a question is open.
    if (Bridge::authenticateAndRotate(*request, std::chrono::system_clock::now())) {
        runRequest(*request);
        return;
    }
    // A further request that needs a question is dropped, not queued, while one is being asked.
    if (confirming_) return;
    if (!isOffered(request->action)) return;
    Bridge::Request resolved = *request;
    // Links are followed before the question is built, so the user sees the real targets and the
    // same list is run afterwards.
    resolved.files = resolvedFiles(request->files);
    // Nothing left to ask about: the entrance says there is nothing to work on.
    if (!request->files.empty() && resolved.files.empty() && request->action != Act::openSettings) {
        runRequest(resolved);
        return;
    }
    // Set around the call because new messages can come in while the question waits for its
    // answer.
    confirming_ = true;
    const bool confirmed = confirmUnauthenticated(resolved);
    confirming_ = false;
    if (confirmed) runRequest(resolved);
}

void AppDelegate::runRequest(const Bridge::Request& request) {
    std::vector<QString> files;
    files.reserve(request.files.size());
    for (const auto& path : request.files) files.push_back(QString::fromStdString(path));
    runner_.run(QString::fromStdString(request.action), files, ActionOrigin{std::nullopt, false, request.mouse});
}

bool AppDelegate::confirmUnauthenticated(const Bridge::Request& request) {
    const Confirmation question = confirmation(request);
    // An empty confirmer falls back to the standard dialog, so the question is asked in either
    // case.
    return confirmer_ ? confirmer_(question) : ConfirmationDialog::ask(question);
}

// Leaves out unusable paths without a report and keeps the rest in order. Two links to one file
// give the same path twice.
std::vector<std::string> AppDelegate::resolvedFiles(const std::vector<std::string>& files) {
    std::vector<std::string> kept;
    for (const std::string& file : files) {
        // Only absolute paths: a relative one would be resolved against wherever this process runs.
        if (!file.starts_with('/') || file.find('\0') != std::string::npos) continue;
        // Checked as written and again after resolving, since either form can hide the other:
        // "/proc/self/cwd/a" resolves to an ordinary folder, while a link in the home folder may
        // lead into "/dev".
        if (isSystemTree(lexicallyClean(file))) continue;
        // Returns null for a path that does not exist or cannot be reached, and otherwise a buffer
        // that must be released with free().
        char* real = ::realpath(file.c_str(), nullptr);
        if (!real) continue;
        std::string path(real);
        std::free(real);
        if (isSystemTree(path)) continue;
        kept.push_back(std::move(path));
    }
    return kept;
}

Confirmation AppDelegate::confirmation(const Bridge::Request& request) {
    Confirmation question;
    question.message = text(formatString(L("「%@」を実行しますか?"), {ActionCatalog::title(request.action)}));
    question.informative =
        text(L("ファイルマネージャーの拡張機能以外から届いた要求です。心当たりがなければキャンセルしてください。"));
    // Without files the effect, the count and the list stay empty.
    if (request.files.empty()) return question;
    question.effect = effectOf(request.action);
    question.count = text(formatString(L("%d 個のファイル"), {request.files.size()}));
    // Files outside the home folder come first, where a long list of ordinary files cannot
    // hide them; each group keeps the request's order.
    const QString home = QDir::homePath();
    QStringList outside;
    QStringList inside;
    for (const std::string& file : request.files) {
        const QString path = QString::fromStdString(file);
        (path == home || path.startsWith(home + QLatin1Char('/')) ? inside : outside) << displayPath(path, home);
    }
    question.files = outside + inside;
    return question;
}

QString AppDelegate::displayPath(const QString& path) { return displayPath(path, QDir::homePath()); }

// Shortens the home folder to "~" and makes hidden characters visible. With the home "/home/a",
// "/home/a/b.txt" is shown as "~/b.txt", while "/home/ab" stays as it is. The result is for
// display and cannot be used as a path.
QString AppDelegate::displayPath(const QString& path, const QString& home) {
    QString shown = path;
    if (path == home)
        shown = QStringLiteral("~");
    else if (path.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + path.mid(home.size());

    // Works on whole code points, so a character outside the 16-bit range is one element and not
    // two halves. Each hidden one is replaced, not removed, so the reader can see that something
    // stood there.
    QList<uint> scalars = shown.toUcs4();
    for (uint& c : scalars)
        if (isHidden(c)) c = 0xFFFD;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

}  // namespace zelk
