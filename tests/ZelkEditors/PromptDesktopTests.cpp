// The prompts in the running application on a private X11 desktop: a request as the file
// manager sends it opens the prompt, which is found and filled through accessibility by its
// labels, as a screen reader finds it; the copies the engine writes are checked with qpdf
// and Qt's image reader.
#include "support/AccessibleAudit.h"
#include "support/DesktopSession.h"
#include "support/PdfFixtures.h"
#include "support/Pictures.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <memory>

namespace zelk {
namespace {

using testing::Accessible;
using testing::DesktopSession;
using testing::Role;
using testing::u8;

// The desktop of this test program: one for all suites, since this process's accessibility
// client stays with the first bus it met; a suite that wants another language restarts
// vantrel in it. Stopped when the tests have run.
class Desktop : public ::testing::Environment {
public:
    static inline std::unique_ptr<DesktopSession> session;
    static inline QString language;
    static inline QString failed;

    void TearDown() override { session.reset(); }
};

[[maybe_unused]] ::testing::Environment* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

class PromptDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startSession(QStringLiteral("ja_JP.UTF-8")); }
    static void startSession(const QString& language) {
        skipped_ = DesktopSession::missing();
        for (const char* tool : {"qpdf", "pdftotext"})
            if (skipped_.isEmpty() && QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                skipped_ = QStringLiteral("needs ") + QString::fromLatin1(tool);
        if (!skipped_.isEmpty()) return;
        if (!Desktop::session) {
            Desktop::session = std::make_unique<DesktopSession>();
            if (!Desktop::session->start()) Desktop::failed = Desktop::session->error();
        }
        if (Desktop::failed.isEmpty() && Desktop::language != language) {
            Desktop::language = language;
            if (!Desktop::session->startVantrel(language))
                Desktop::failed = QStringLiteral("vantrel did not start\n") + Desktop::session->log();
        }
        session_ = Desktop::session.get();
        failed_ = Desktop::failed;
    }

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
    QString pdf(const QString& name, const char* text) {
        return write(name, zelk::testing::pdfOfPages({zelk::testing::textPage(300, 400, text)}));
    }

    QSet<QString> documents() const {
        const QStringList names = QDir(session_->document(QString())).entryList(QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    }
    // How often the log says that `action` finished (done or failed).
    int finished(const QString& action) const {
        const QString log = session_->log();
        return int(log.count(QStringLiteral(" done ") + action + QLatin1Char(':')) +
                   log.count(QLatin1Char(' ') + action + QStringLiteral(" failed")));
    }
    // Waits until `action` has finished once more than `count` times; the files that were
    // not in `before` then, in name order.
    QStringList newDocuments(const QString& action, int count, const QSet<QString>& before) {
        EXPECT_TRUE(DesktopSession::waitUntil([&] { return finished(action) > count; }, testing::kDesktopWaitMs * 2))
            << session_->log().toStdString();
        QStringList added;
        for (const QString& name : documents())
            if (!before.contains(name)) added.push_back(session().document(name));
        added.sort();
        return added;
    }

    // qpdf's answer about a file: its exit code for `arguments`.
    static int qpdf(const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral("qpdf"), arguments);
        if (!tool.waitForFinished(30000)) return -1;
        return tool.exitCode();
    }
    static bool isEncrypted(const QString& path) { return qpdf({QStringLiteral("--is-encrypted"), path}) == 0; }
    static bool opensWith(const QString& path, const QString& password) {
        return qpdf({QStringLiteral("--password=") + password, QStringLiteral("--check"), path}) == 0;
    }
    static QString pdfText(const QString& path) {
        QProcess tool;
        // In the order it is drawn: diagonal text would come out of reading order.
        tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
        if (!tool.waitForFinished(30000)) return QString();
        // Diagonal text comes out a character a line.
        return QString::fromUtf8(tool.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
    }

    // The prompt window titled `title`, opened by `action` on `files`.
    Accessible prompt(const QString& action, const std::vector<QString>& files, const QString& title) {
        EXPECT_TRUE(session().request(action, files)) << action.toStdString();
        return session().window(title);
    }

    // Types `text` into `field` once it has the keyboard.
    void typeInto(const Accessible& field, const QString& text) {
        ASSERT_TRUE(field);
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return field.isFocused(); })) << field.name().toStdString();
        ASSERT_TRUE(session().type(text));
    }

    static inline DesktopSession* session_ = nullptr;
    static inline QString skipped_;
    static inline QString failed_;
};

// Protecting a PDF writes a copy that asks for the password; removing it again refuses a
// wrong password with the engine's words and writes an open copy with the right one.
TEST_F(PromptDesktopTest, APdfIsProtectedAndItsPasswordRemovedAgain) {
    const QString original = pdf(QStringLiteral("plan.pdf"), "Plan");
    QSet<QString> before = documents();
    const int encrypted = finished(QStringLiteral("pdf.encrypt"));
    const int decrypted = finished(QStringLiteral("pdf.decrypt"));
    Accessible window = prompt(QStringLiteral("edit.password"), {original}, u8("パスワード"));
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, u8("パスワードを設定"), testing::kDesktopWaitMs));
    const Accessible password = DesktopSession::waitFor(window, Role::passwordText, u8("パスワード"), testing::kDesktopWaitMs);
    const Accessible repeated = DesktopSession::find(window, Role::passwordText, u8("確認のためもう一度"));
    const Accessible set = DesktopSession::find(window, Role::pushButton, u8("設定"));
    ASSERT_TRUE(repeated && set);
    EXPECT_TRUE(DesktopSession::find(window, Role::pushButton, u8("キャンセル")));
    EXPECT_FALSE(set.isEnabled());

    // The first field has the keyboard as the prompt opens.
    typeInto(password, QStringLiteral("open sesame"));
    ASSERT_TRUE(session().key(QStringLiteral("Tab")));
    typeInto(repeated, QStringLiteral("open sesam"));
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, u8("一致しません"), testing::kDesktopWaitMs));
    EXPECT_FALSE(set.isEnabled());
    ASSERT_TRUE(session().type(QStringLiteral("e")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return set.isEnabled(); }));
    for (const Accessible& field : {password, repeated})
        EXPECT_FALSE(field.text().contains(QStringLiteral("sesam"))) << "a screen reader is not told the password";
    ASSERT_TRUE(set.press());
    EXPECT_TRUE(session().windowGone(u8("パスワード")));

    const QStringList protectedCopy = newDocuments(QStringLiteral("pdf.encrypt"), encrypted, before);
    ASSERT_EQ(protectedCopy.size(), 1) << session().log().toStdString();
    EXPECT_TRUE(isEncrypted(protectedCopy.front()));
    EXPECT_EQ(qpdf({QStringLiteral("--requires-password"), protectedCopy.front()}), 0) << "opening it asks";
    EXPECT_TRUE(opensWith(protectedCopy.front(), QStringLiteral("open sesame")));
    EXPECT_FALSE(opensWith(protectedCopy.front(), QStringLiteral("open sesam")));
    EXPECT_FALSE(session().log().contains(QStringLiteral("sesam"))) << "the password is never logged";

    // The protected copy opens the prompt to remove the password; a wrong one is refused.
    before = documents();
    window = prompt(QStringLiteral("edit.password"), {protectedCopy.front()}, u8("パスワード"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, u8("パスワードを解除"), testing::kDesktopWaitMs));
    EXPECT_FALSE(DesktopSession::find(window, Role::passwordText, u8("確認のためもう一度")));
    typeInto(DesktopSession::waitFor(window, Role::passwordText, u8("パスワード"), testing::kDesktopWaitMs),
             QStringLiteral("guess"));
    ASSERT_TRUE(session().key(QStringLiteral("Return")));
    EXPECT_TRUE(session().windowGone(u8("パスワード")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return finished(QStringLiteral("pdf.decrypt")) > decrypted; }));
    EXPECT_TRUE(session().log().contains(u8("パスワードが違います"))) << session().log().toStdString();
    EXPECT_EQ(documents(), before) << "a refused password writes nothing";

    window = prompt(QStringLiteral("edit.password"), {protectedCopy.front()}, u8("パスワード"));
    ASSERT_TRUE(window);
    typeInto(DesktopSession::waitFor(window, Role::passwordText, u8("パスワード"), testing::kDesktopWaitMs),
             QStringLiteral("open sesame"));
    const Accessible remove = DesktopSession::find(window, Role::pushButton, u8("解除"));
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove.press());
    const QStringList openCopy = newDocuments(QStringLiteral("pdf.decrypt"), decrypted + 1, before);
    ASSERT_EQ(openCopy.size(), 1) << session().log().toStdString();
    EXPECT_FALSE(isEncrypted(openCopy.front()));
    EXPECT_NE(qpdf({QStringLiteral("--requires-password"), openCopy.front()}), 0);
    EXPECT_TRUE(pdfText(openCopy.front()).contains(QStringLiteral("Plan")));
    EXPECT_FALSE(session().log().contains(QStringLiteral("sesame")));
}

// One watermark prompt for two PDFs: the text it opens with goes onto both.
TEST_F(PromptDesktopTest, TwoPdfsGetTheWatermarkThePromptOpensWith) {
    const QString first = pdf(QStringLiteral("first.pdf"), "First");
    const QString second = pdf(QStringLiteral("second.pdf"), "Second");
    const QSet<QString> before = documents();
    const int runs = finished(QStringLiteral("pdf.watermark"));
    const Accessible window = prompt(QStringLiteral("edit.watermark"), {first, second}, u8("透かし"));
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, u8("透かしを入れる"), testing::kDesktopWaitMs));
    const Accessible field = DesktopSession::waitFor(window, Role::entry, u8("例: 社外秘"), testing::kDesktopWaitMs);
    ASSERT_TRUE(field);
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return field.isFocused(); }));
    EXPECT_EQ(field.text(), u8("社外秘"));
    const Accessible add = DesktopSession::find(window, Role::pushButton, u8("入れる"));
    ASSERT_TRUE(add);
    EXPECT_TRUE(add.isEnabled());
    ASSERT_TRUE(add.press());

    const QStringList copies = newDocuments(QStringLiteral("pdf.watermark"), runs, before);
    ASSERT_EQ(copies.size(), 2) << session().log().toStdString();
    EXPECT_TRUE(copies[0].contains(QStringLiteral("first"))) << copies[0].toStdString();
    EXPECT_TRUE(copies[1].contains(QStringLiteral("second"))) << copies[1].toStdString();
    for (const QString& copy : copies) EXPECT_TRUE(pdfText(copy).contains(u8("社外秘"))) << copy.toStdString() << ": " << pdfText(copy).toStdString();
}

// The size prompt of a JPEG opens at half its size; a width typed in sets the height, and
// the copy has the larger of the two as its long edge.
TEST_F(PromptDesktopTest, AJpegIsResizedToTheWidthTyped) {
    const QString photo =
        write(QStringLiteral("photo.jpg"), testpictures::encoded(testpictures::filled(400, 300, QColor(40, 120, 200)), "JPEG"));
    const QSet<QString> before = documents();
    const int runs = finished(QStringLiteral("img.resize.custom"));
    const Accessible window = prompt(QStringLiteral("edit.resize"), {photo}, u8("サイズ"));
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, u8("元のサイズ: 400 × 300 px。縦横の比率は保ちます。"),
                                        testing::kDesktopWaitMs));
    const Accessible width = DesktopSession::waitFor(window, Role::entry, u8("幅"), testing::kDesktopWaitMs);
    const Accessible height = DesktopSession::find(window, Role::entry, u8("高さ"));
    ASSERT_TRUE(width && height);
    EXPECT_EQ(width.text(), QStringLiteral("200"));
    EXPECT_EQ(height.text(), QStringLiteral("150"));

    ASSERT_TRUE(DesktopSession::waitUntil([&] { return width.isFocused(); }));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(session().type(QStringLiteral("120")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return height.text() == QStringLiteral("90"); })) << height.text().toStdString();
    ASSERT_TRUE(session().key(QStringLiteral("Return")));
    EXPECT_TRUE(session().windowGone(u8("サイズ")));

    const QStringList copies = newDocuments(QStringLiteral("img.resize.custom"), runs, before);
    ASSERT_EQ(copies.size(), 1) << session().log().toStdString();
    QImageReader reader(copies.front());
    EXPECT_EQ(reader.size(), QSize(120, 90));
}

// Every prompt as a screen reader meets it: its controls named by their labels in the order
// of the form, the first field holding the keyboard as it opens, and Tab reaching every
// control that can be used and coming back round; Escape closes it.
TEST_F(PromptDesktopTest, EveryPromptNamesItsControlsStartsOnItsFirstFieldAndTabsThroughAll) {
    const QString plain = pdf(QStringLiteral("form.pdf"), "Form");
    const QString locked = session().document(QStringLiteral("form-locked.pdf"));
    ASSERT_EQ(qpdf({QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner"), QStringLiteral("256"),
                    QStringLiteral("--"), plain, locked}),
              0);
    const QString photo =
        write(QStringLiteral("form.jpg"), testpictures::encoded(testpictures::filled(80, 60, Qt::green), "JPEG"));
    const struct {
        const char* action;
        QString file;
        QString title;
        QStringList controls;  // the first is the field that starts with the keyboard
        QStringList disabled;  // until something is typed
    } cases[] = {
        {"edit.password", plain, u8("パスワード"), {u8("パスワード"), u8("確認のためもう一度"), u8("キャンセル"), u8("設定")},
         {u8("設定")}},
        {"edit.password", locked, u8("パスワード"), {u8("パスワード"), u8("キャンセル"), u8("解除")}, {u8("解除")}},
        {"edit.watermark", plain, u8("透かし"), {u8("例: 社外秘"), u8("キャンセル"), u8("入れる")}, {}},
        {"edit.resize", photo, u8("サイズ"), {u8("幅"), u8("高さ"), u8("キャンセル"), u8("サイズ変更")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.file.toStdString());
        const Accessible window = prompt(QString::fromLatin1(c.action), {c.file}, c.title);
        ASSERT_TRUE(window) << session().log().toStdString();
        std::vector<testing::AuditedControl> controls;
        EXPECT_TRUE(DesktopSession::waitUntil([&] {
            controls = testing::auditControls(window);
            return testing::auditNames(controls) == c.controls && !controls.empty() && controls.front().focused;
        })) << testing::auditDump(controls);
        // Tab from the first field reaches each usable control once and comes back to it.
        QStringList usable = c.controls;
        for (const QString& name : c.disabled) usable.removeAll(name);
        QStringList reached;
        for (qsizetype i = 0; i < usable.size(); ++i) {
            ASSERT_TRUE(session().key(QStringLiteral("Tab")));
            const QString expectedNext = usable[(i + 1) % usable.size()];
            DesktopSession::waitUntil([&] {
                for (const testing::AuditedControl& control : testing::auditControls(window))
                    if (control.focused && control.name == expectedNext) return true;
                return false;
            });
            for (const testing::AuditedControl& control : testing::auditControls(window))
                if (control.focused) reached << control.name;
        }
        QStringList cycle = usable.mid(1);
        cycle << usable.front();
        EXPECT_EQ(reached, cycle) << "what Tab reached";
        ASSERT_TRUE(session().key(QStringLiteral("Escape")));
        EXPECT_TRUE(session().windowGone(c.title));
    }
}

// With an English desktop the prompts speak English, and a screen reader finds them by
// their English labels.
class PromptDesktopEnglishTest : public PromptDesktopTest {
protected:
    static void SetUpTestSuite() { startSession(QStringLiteral("en_US.UTF-8")); }
};

TEST_F(PromptDesktopEnglishTest, ThePromptsAreFoundByTheirEnglishLabelsAndCancelRunsNothing) {
    const QString document = pdf(QStringLiteral("notes.pdf"), "Notes");
    const QSet<QString> before = documents();
    Accessible window = prompt(QStringLiteral("edit.password"), {document}, QStringLiteral("Password"));
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, QStringLiteral("Set Password"), testing::kDesktopWaitMs));
    EXPECT_TRUE(DesktopSession::find(window, Role::label,
                                     QStringLiteral("Makes a copy of “notes.pdf” that asks for a password when opened.")));
    EXPECT_TRUE(DesktopSession::find(window, Role::passwordText, QStringLiteral("Password")));
    EXPECT_TRUE(DesktopSession::find(window, Role::passwordText, QStringLiteral("Verify")));
    EXPECT_TRUE(DesktopSession::find(window, Role::pushButton, QStringLiteral("Set")));
    const Accessible cancel = DesktopSession::find(window, Role::pushButton, QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(cancel.press());
    EXPECT_TRUE(session().windowGone(QStringLiteral("Password")));

    window = prompt(QStringLiteral("edit.watermark"), {document}, QStringLiteral("Watermark"));
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, QStringLiteral("Add Watermark"), testing::kDesktopWaitMs));
    const Accessible field = DesktopSession::waitFor(window, Role::entry, QStringLiteral("e.g. Confidential"),
                                                     testing::kDesktopWaitMs);
    ASSERT_TRUE(field);
    EXPECT_EQ(field.text(), QStringLiteral("Confidential"));
    EXPECT_TRUE(DesktopSession::find(window, Role::pushButton, QStringLiteral("Add")));
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return field.isFocused(); }));
    ASSERT_TRUE(session().key(QStringLiteral("Escape")));
    EXPECT_TRUE(session().windowGone(QStringLiteral("Watermark")));
    EXPECT_EQ(documents(), before) << "cancelling runs nothing";
    EXPECT_FALSE(session().log().contains(QStringLiteral("run pdf.")));
}

}  // namespace
}  // namespace zelk
