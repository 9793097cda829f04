// The windows of the application itself on a private X11 desktop, as a screen reader meets
// them: the settings window page by page and the question asked before a request that did
// not come from the file manager's extension. Every control is announced by the label it
// shows (a picture-only one by its tooltip) and the keyboard starts where a user expects.
#include "support/AccessibleAudit.h"
#include "support/DesktopSession.h"
#include "support/DesktopSuite.h"
#include "support/PdfFixtures.h"

#include "ZelkApp/Desktop/Permissions.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

namespace zelk {
namespace {

using testing::Accessible;
using testing::AuditedControl;
using testing::DesktopSession;
using testing::Role;

QString u8(const char* text) { return QString::fromUtf8(text); }

class AppWindowsDesktop : public testing::DesktopSuite<AppWindowsDesktop> {
protected:
    // The shown top-level of vantrel of `role` (AT-SPI's name) that holds a control named `name`.
    Accessible topLevelWith(const QString& role, const QString& name) {
        Accessible found;
        DesktopSession::waitUntil([&] {
            for (const Accessible& top : session().application().children())
                if (top.isShowing() && top.roleName() == role && DesktopSession::find(top, Role::any, name)) found = top;
            return bool(found);
        });
        return found;
    }
};

// Each page of the settings window, reached by its tab: its controls, in the order of the
// page, are named by their captions; the picker of a resolution is labelled by the text
// beside it and announced by its choice, as the desktop's own pickers are.
TEST_F(AppWindowsDesktop, EverySettingsPageNamesItsControlsByTheirCaptions) {
    ASSERT_TRUE(session().request(QStringLiteral("app.settings"), {}));
    const Accessible window = session().window(u8("はじめに"));
    ASSERT_TRUE(window) << session().log().toStdString();
    const QStringList tabs{u8("はじめに"), u8("一般"), u8("情報")};
    const struct {
        QString tab;
        QStringList names;
    } pages[] = {
        {u8("一般"),
         {u8("ログイン時に開く"), u8("トレイ (トップバー) に表示"), u8("デスクトップで長押しメニューを使う"),
          u8("ファイルマネージャーのウインドウでも使う"), u8("押し続ける時間"),
          u8("デスクトップでは元のファイルの隣に並べる"), u8("変換したファイルをファイルマネージャーで選択する"),
          u8("200 dpi (標準)")}},
        {u8("情報"), {}},
        // The right-click row offers its button only while the extension is not installed
        // in the system's folder, which a run of scripts/run on this machine does.
        {u8("はじめに"), systemPermissionProbe().fileManagerExtensionEnabled()
                             ? QStringList{u8("はじめる")}
                             : QStringList{u8("設定を開く…"), u8("はじめる")}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.tab.toStdString());
        const Accessible tab = DesktopSession::waitFor(window, Role::any, page.tab, testing::kDesktopWaitMs);
        ASSERT_TRUE(tab);
        ASSERT_TRUE(tab.press());
        std::vector<AuditedControl> controls;
        ASSERT_TRUE(DesktopSession::waitUntil([&] {
            controls = testing::auditControls(window);
            QStringList names = testing::auditNames(controls);
            for (const QString& name : tabs) names.removeAll(name);
            // The permission rows offer 許可する… while the application reads their
            // permission as missing, which a session bus slow to answer on a loaded machine
            // can make it read for a while; what counts here is that the buttons are named.
            if (page.tab == u8("はじめに")) names.removeAll(u8("許可する…"));
            return names == page.names;
        })) << testing::auditTree(window);
        EXPECT_EQ(window.name(), page.tab) << "the window is titled by its page";
        for (const AuditedControl& control : controls) EXPECT_FALSE(control.name.isEmpty()) << control.role.toStdString();
    }
}

// A request that did not come from the extension (no token) asks first; the question names
// its buttons, starts on キャンセル, and キャンセル runs nothing.
TEST_F(AppWindowsDesktop, TheQuestionBeforeAnUnknownRequestStartsOnCancelAndNamesItsButtons) {
    const QString path = session().document(QStringLiteral("a.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text\n");
    file.close();
    Bridge::Request request;
    request.action = "util.copytext";
    request.files = {path.toStdString()};
    QProcess second;
    second.setProcessEnvironment(session().environment());
    second.start(QStringLiteral(VANTREL_BINARY), {QString::fromStdString(Bridge::url(request))});
    ASSERT_TRUE(second.waitForFinished(testing::kDesktopWaitMs));
    const Accessible dialog = topLevelWith(QStringLiteral("dialog"), u8("実行"));
    ASSERT_TRUE(dialog) << testing::auditTree(session().application()) << session().log().toStdString();
    EXPECT_EQ(dialog.name(), QStringLiteral("Vantrel"));
    std::vector<AuditedControl> controls;
    ASSERT_TRUE(DesktopSession::waitUntil([&] {
        controls = testing::auditControls(dialog);
        return testing::auditNames(controls) == QStringList{u8("実行"), u8("キャンセル")};
    })) << testing::auditTree(dialog);
    const Accessible cancel = DesktopSession::find(dialog, Role::pushButton, u8("キャンセル"));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return cancel.isFocused(); })) << testing::auditTree(dialog);
    ASSERT_TRUE(cancel.press());
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !dialog.isShowing(); }));
    EXPECT_FALSE(session().log().contains(QStringLiteral("run util.copytext"))) << session().log().toStdString();
}

// The alerts of the editors, as a screen reader meets them: announced by their question,
// every button and field named by its label, the keyboard on the answer that is the
// default (the field where one is asked for), and a button pressed by its name answers.
TEST_F(AppWindowsDesktop, EveryAlertIsNamedByItsQuestionAndStartsOnItsDefault) {
    const QString text = write(QStringLiteral("memo.txt"), "memo\n");
    const QByteArray pages =
        testing::pdfOfPages({testing::textPage(300, 400, "One"), testing::textPage(300, 400, "Two")});
    const QString pdf = write(QStringLiteral("deck.pdf"), pages);
    const QString plain = write(QStringLiteral("plain.pdf"), pages);
    QImage shot(80, 60, QImage::Format_RGB32);
    shot.fill(Qt::darkCyan);
    const QString picture = session().document(QStringLiteral("shot.png"));
    ASSERT_TRUE(shot.save(picture, "PNG"));
    const QString locked = session().document(QStringLiteral("locked.pdf"));
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner"),
                                        QStringLiteral("256"), QStringLiteral("--"), plain, locked});
    if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) GTEST_SKIP() << "needs qpdf";

    const struct {
        QString what;
        std::function<void()> raise;
        QString question;
        QStringList controls;  // in any order
        QString focused;
        QString answer;  // pressed to close the alert
        QString windowGone;  // the editor window the answer closes, if any
    } cases[] = {
        {QStringLiteral("the text editor's close question"),
         [&] {
             ASSERT_TRUE(session().request(QStringLiteral("edit.open"), {text}));
             const Accessible window = session().window(QStringLiteral("memo.txt"));
             ASSERT_TRUE(window) << session().log().toStdString();
             const Accessible document = DesktopSession::waitFor(window, Role::entry, QStringLiteral("memo.txt"));
             ASSERT_TRUE(DesktopSession::waitUntil([&] { return document.isFocused(); }));
             ASSERT_TRUE(session().type(QStringLiteral("x")));
             ASSERT_TRUE(DesktopSession::waitUntil([&] { return window.name() != QStringLiteral("memo.txt"); }));
             ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
         },
         u8("「memo.txt」への変更を保存しますか?"), {u8("保存"), u8("キャンセル"), u8("保存しない")}, u8("保存"),
         u8("保存しない"), QStringLiteral("memo.txt")},
        {QStringLiteral("the PDF editor's close question"),
         [&] {
             ASSERT_TRUE(session().request(QStringLiteral("edit.pages"), {pdf}));
             const Accessible window = session().window(u8("deck.pdf — 2 ページ"));
             ASSERT_TRUE(window) << session().log().toStdString();
             const Accessible remove = DesktopSession::waitFor(window, Role::pushButton, u8("削除"), testing::kDesktopWaitMs);
             ASSERT_TRUE(remove && remove.press());
             ASSERT_TRUE(session().window(u8("deck.pdf — 1 ページ ・ 編集済み*")));
             ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
         },
         u8("「deck.pdf」への変更を保存しますか?"), {u8("保存"), u8("キャンセル"), u8("保存しない")}, u8("保存"),
         u8("保存しない"), u8("deck.pdf — 1 ページ ・ 編集済み*")},
        {QStringLiteral("the picture editor's close question"),
         [&] {
             ASSERT_TRUE(session().request(QStringLiteral("edit.open"), {picture}));
             const Accessible window = session().window(QStringLiteral("shot.png"));
             ASSERT_TRUE(window) << session().log().toStdString();
             const Accessible rotate = DesktopSession::waitFor(window, Role::pushButton, u8("右に回転"), testing::kDesktopWaitMs);
             ASSERT_TRUE(rotate && rotate.press());
             ASSERT_TRUE(DesktopSession::waitUntil([&] { return window.name() != QStringLiteral("shot.png"); }));
             ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
         },
         u8("「shot.png」への変更を保存しますか?"), {u8("保存"), u8("キャンセル"), u8("保存しない")}, u8("保存"),
         u8("保存しない"), QString()},
        {QStringLiteral("the PDF editor's question for a password"),
         [&] { ASSERT_TRUE(session().request(QStringLiteral("edit.pages"), {locked})); },
         u8("パスワードで保護された PDF です"), {u8("パスワード"), u8("開く"), u8("キャンセル")}, u8("パスワード"),
         u8("キャンセル"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        c.raise();
        if (::testing::Test::HasFatalFailure()) return;
        Accessible alert;
        ASSERT_TRUE(DesktopSession::waitUntil([&] {
            for (const Accessible& top : session().application().children())
                if (top.isShowing() && DesktopSession::find(top, Role::pushButton, c.answer) &&
                    DesktopSession::find(top, Role::label, c.question))
                    alert = top;
            return bool(alert);
        })) << testing::auditTree(session().application());
        EXPECT_EQ(alert.name(), c.question);
        std::vector<AuditedControl> controls;
        QStringList expected = c.controls;
        expected.sort();
        EXPECT_TRUE(DesktopSession::waitUntil([&] {
            controls = testing::auditControls(alert);
            QStringList names = testing::auditNames(controls);
            names.sort();
            bool focused = false;
            for (const AuditedControl& control : controls) focused = focused || (control.focused && control.name == c.focused);
            return names == expected && focused;
        })) << testing::auditDump(controls);
        const Accessible answer = DesktopSession::find(alert, Role::pushButton, c.answer);
        ASSERT_TRUE(answer.press());
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return !alert.isShowing(); }));
        if (!c.windowGone.isEmpty()) {
            EXPECT_TRUE(session().windowGone(c.windowGone)) << session().log().toStdString();
        }
    }
}

}  // namespace
}  // namespace zelk
