// The PDF editor in the running application on a private X11 desktop: a request as the file
// manager sends it opens the window in its mode, its controls are pressed through
// accessibility by their names, and the files it writes are read back with qpdf.
#include "support/DesktopSession.h"
#include "support/PdfFixtures.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace zelk {
namespace {

using testing::Accessible;
using testing::DesktopSession;
using testing::Role;
using testing::u8;

int qpdfPages(const QString& path, const QString& password = {}) {
    QProcess tool;
    QStringList arguments{QStringLiteral("--show-npages"), path};
    if (!password.isEmpty()) arguments.prepend(QStringLiteral("--password=") + password);
    tool.start(QStringLiteral("qpdf"), arguments);
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed().toInt();
}

QByteArray threePages() {
    return testing::pdfOfPages({testing::textPage(300, 400, "One"), testing::textPage(300, 400, "Two"),
                                testing::textPage(300, 400, "Three")});
}

// One desktop and one vantrel for every test of this suite; stopped when the suite ends.
class PDFEditorDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skipped_ = DesktopSession::missing();
        if (!skipped_.isEmpty()) return;
        session_ = std::make_unique<DesktopSession>();
        if (!session_->start())
            failed_ = session_->error();
        else if (!session_->startVantrel(QStringLiteral("ja_JP.UTF-8")))
            failed_ = QStringLiteral("vantrel did not start\n") + session_->log();
    }
    static void TearDownTestSuite() { session_.reset(); }

    void SetUp() override {
        if (!skipped_.isEmpty()) GTEST_SKIP() << skipped_.toStdString();
        ASSERT_TRUE(failed_.isEmpty()) << "the desktop did not come up: " << failed_.toStdString();
    }

    DesktopSession& session() { return *session_; }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = session().document(name);
        EXPECT_TRUE(testing::writeFile(path, bytes));
        return path;
    }

    // The editor window opened by `action`, titled `title` (the file name and its page count).
    Accessible editor(const QString& action, const QString& path, const QString& title) {
        EXPECT_TRUE(session().request(action, {path})) << action.toStdString();
        return session().window(title);
    }

    void press(const Accessible& window, Role role, const QString& name) {
        const Accessible control = DesktopSession::waitFor(window, role, name, testing::kDesktopWaitMs);
        ASSERT_TRUE(control) << name.toStdString() << "\n" << session().log().toStdString();
        ASSERT_TRUE(control.press()) << name.toStdString();
    }

    static inline std::unique_ptr<DesktopSession> session_;
    static inline QString skipped_;
    static inline QString failed_;
};

TEST_F(PDFEditorDesktop, APageDeletedInPagesModeIsGoneFromTheSavedFile) {
    const QString path = write(QStringLiteral("pages.pdf"), threePages());
    const Accessible shown = editor(QStringLiteral("edit.pages"), path, u8("pages.pdf — 3 ページ"));
    ASSERT_TRUE(shown) << session().log().toStdString();
    press(shown, Role::pushButton, u8("削除"));
    const Accessible edited = session().window(u8("pages.pdf — 2 ページ ・ 編集済み*"));
    ASSERT_TRUE(edited) << session().log().toStdString();
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return qpdfPages(path) == 2; })) << session().log().toStdString();
    EXPECT_TRUE(session().window(u8("pages.pdf — 2 ページ")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
    EXPECT_TRUE(session().windowGone(u8("pages.pdf — 2 ページ")));
}

TEST_F(PDFEditorDesktop, ALockedPDFOpensOnceItsPasswordIsTyped) {
    const QString plain = write(QStringLiteral("plain.pdf"), threePages());
    const QString path = session().document(QStringLiteral("locked.pdf"));
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner"),
                                        QStringLiteral("256"), QStringLiteral("--"), plain, path});
    ASSERT_TRUE(qpdf.waitForFinished(60000));
    ASSERT_EQ(qpdf.exitCode(), 0);
    ASSERT_TRUE(session().request(QStringLiteral("edit.pages"), {path}));
    Accessible alert;
    ASSERT_TRUE(DesktopSession::waitUntil([&] {
        for (const Accessible& top : session().application().children())
            if (DesktopSession::find(top, Role::pushButton, u8("開く"))) alert = top;
        return bool(alert);
    })) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::find(alert, Role::label, u8("パスワードで保護された PDF です")));
    const Accessible field = DesktopSession::waitFor(alert, Role::passwordText, u8("パスワード"), testing::kDesktopWaitMs);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field.setText(QStringLiteral("pw")));
    press(alert, Role::pushButton, u8("開く"));
    const Accessible shown = session().window(u8("locked.pdf — 3 ページ"));
    ASSERT_TRUE(shown) << session().log().toStdString();
    press(shown, Role::pushButton, u8("削除"));
    const Accessible edited = session().window(u8("locked.pdf — 2 ページ ・ 編集済み*"));
    ASSERT_TRUE(edited);
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return qpdfPages(path, QStringLiteral("pw")) == 2; }))
        << session().log().toStdString();
    const Accessible saved = session().window(u8("locked.pdf — 2 ページ"));
    ASSERT_TRUE(saved);
}

}  // namespace
}  // namespace zelk
