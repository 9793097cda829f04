// The PDF editor in the running application on a private X11 desktop: a request as the file
// manager sends it opens the window in its mode, its controls are pressed through
// accessibility by their names, and the files it writes are read back with qpdf.
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "support/DesktopSession.h"
#include "support/DesktopSuite.h"
#include "support/PdfFixtures.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// What a tool prints for the file, or nothing when it fails.
QString toolOutput(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString pdfText(const QString& path) { return toolOutput(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}); }

// The width of each page's media box in page order, as qpdf reads the file.
std::vector<int> pageWidths(const QString& path) {
    const QJsonObject json = QJsonDocument::fromJson(
        toolOutput(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"),
                                            QStringLiteral("--json-key=qpdf"), path})
            .toUtf8()).object();
    const QJsonObject objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    std::vector<int> widths;
    for (const QJsonValue& page : json.value(QStringLiteral("pages")).toArray()) {
        const QString id = page.toObject().value(QStringLiteral("object")).toString();
        const QJsonObject dictionary =
            objects.value(QStringLiteral("obj:") + id).toObject().value(QStringLiteral("value")).toObject();
        const QJsonArray box = dictionary.value(QStringLiteral("/MediaBox")).toArray();
        widths.push_back(box.size() == 4 ? qRound(box.at(2).toDouble() - box.at(0).toDouble()) : -1);
    }
    return widths;
}

// The file as qpdf writes it with every stream uncompressed, for looking up keys.
QString qdf(const QString& path) {
    return toolOutput(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                               path, QStringLiteral("-")});
}

QByteArray threePages() {
    return testing::pdfOfPages({testing::textPage(300, 400, "One"), testing::textPage(300, 400, "Two"),
                                testing::textPage(300, 400, "Three")});
}

// One desktop and one vantrel for every test of this suite.
class PDFEditorDesktop : public testing::DesktopSuite<PDFEditorDesktop> {
protected:
    // The editor window opened by `action`, titled `title` (the file name and its page count).
    Accessible editor(const QString& action, const QString& path, const QString& title) {
        EXPECT_TRUE(session().request(action, {path})) << action.toStdString();
        return session().window(title);
    }

    // The page canvas of the editor window, on the screen.
    QRect canvas(const Accessible& window) {
        const Accessible shown = DesktopSession::waitFor(window, Role::any, u8("ページの表示"), testing::kDesktopWaitMs);
        return shown ? shown.extents() : QRect();
    }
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
    const Accessible alert = alertWith(u8("開く"));
    ASSERT_TRUE(alert) << session().log().toStdString();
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

TEST_F(PDFEditorDesktop, ARedactionDraggedOverAWordLeavesNoTraceOfItInTheSavedFile) {
    // A landscape first page, shown whole at the top of the canvas, with the word in its
    // upper half; the second page's text stays.
    const QString path = write(QStringLiteral("secret.pdf"),
                               testing::pdfOfPages({testing::textPage(400, 200, "SECRET", 40, 130),
                                                    testing::textPage(400, 200, "Kept", 40, 130)}));
    const Accessible shown = editor(QStringLiteral("edit.open"), path, u8("secret.pdf — 2 ページ"));
    ASSERT_TRUE(shown) << session().log().toStdString();
    press(shown, Role::checkBox, u8("マークアップ"));
    press(shown, Role::pushButton, u8("墨消し (保存時に画像化して元の文字を消す)"));
    ASSERT_TRUE(DesktopSession::waitFor(shown, Role::label,
                                        u8("消したい範囲をドラッグ。保存するとそのページは画像になり、元の文字は残りません"),
                                        testing::kDesktopWaitMs));
    const QRect area = canvas(shown);
    ASSERT_FALSE(area.isEmpty());
    // The page fills the canvas's width and is half as high: cover most of its upper part.
    const int bottom = std::min(area.top() + area.width() * 45 / 100, area.bottom() - 10);
    ASSERT_TRUE(session().drag(area.topLeft() + QPoint(20, 20), QPoint(area.left() + area.width() * 95 / 100, bottom)));
    ASSERT_TRUE(session().window(u8("secret.pdf — 2 ページ ・ 編集済み*"))) << session().log().toStdString();

    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    const Accessible alert = alertWith(u8("上書き保存"));
    ASSERT_TRUE(alert) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::find(alert, Role::pushButton, u8("コピーとして保存")));
    press(alert, Role::pushButton, u8("上書き保存"));
    EXPECT_TRUE(DesktopSession::waitUntil([&] {
        const QString text = pdfText(path);
        return text.contains(QStringLiteral("Kept")) && !text.contains(QStringLiteral("SECRET"));
    })) << pdfText(path).toStdString() << session().log().toStdString();
    EXPECT_FALSE(qdf(path).contains(QStringLiteral("SECRET")));
    // Where the word stood the page is black now.
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(saved.readAll());
    ASSERT_TRUE(document);
    const std::optional<QImage> page = document->page(0)->render(72);
    ASSERT_TRUE(page);
    // 72 dpi: one pixel a point, y from the top. The word stands on a baseline 130 points up
    // from x 40; its letters alone would darken a part of its box, the mark all of it.
    int dark = 0, all = 0;
    for (int y = 200 - 148; y < 200 - 132; ++y)
        for (int x = 42; x < 120; ++x, ++all)
            if (qGray(page->pixel(x, y)) < 40) ++dark;
    EXPECT_GT(dark, all * 95 / 100);
    ASSERT_TRUE(session().window(u8("secret.pdf — 2 ページ")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
    EXPECT_TRUE(session().windowGone(u8("secret.pdf — 2 ページ")));
}

TEST_F(PDFEditorDesktop, APenStrokeIsSavedInPlaceAsAnInkAnnotation) {
    const QString path = write(QStringLiteral("ink.pdf"), threePages());
    const Accessible shown = editor(QStringLiteral("edit.open"), path, u8("ink.pdf — 3 ページ"));
    ASSERT_TRUE(shown) << session().log().toStdString();
    press(shown, Role::checkBox, u8("マークアップ"));
    press(shown, Role::pushButton, u8("手書き"));
    // The pen's colours show once it is the tool.
    ASSERT_TRUE(DesktopSession::waitFor(shown, Role::any, u8("黒"), testing::kDesktopWaitMs));
    const QRect area = canvas(shown);
    ASSERT_FALSE(area.isEmpty());
    ASSERT_TRUE(session().drag(area.topLeft() + QPoint(60, 60), area.topLeft() + QPoint(200, 140)));
    ASSERT_TRUE(session().window(u8("ink.pdf — 3 ページ ・ 編集済み*"))) << session().log().toStdString();
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return qdf(path).contains(QStringLiteral("/Subtype /Ink")); }))
        << session().log().toStdString();
    const QString saved = qdf(path);
    EXPECT_TRUE(saved.contains(QStringLiteral("/InkList")));
    EXPECT_TRUE(saved.contains(QStringLiteral("/AP")));
    ASSERT_TRUE(session().window(u8("ink.pdf — 3 ページ")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
    EXPECT_TRUE(session().windowGone(u8("ink.pdf — 3 ページ")));
}

TEST_F(PDFEditorDesktop, ARowDraggedInTheSidebarMovesItsPageInTheSavedFile) {
    // Pages told apart by their widths.
    const QString path = write(QStringLiteral("order.pdf"),
                               testing::pdfOfPages({testing::textPage(300, 400, "One"), testing::textPage(310, 400, "Two"),
                                                    testing::textPage(320, 400, "Three")}));
    ASSERT_EQ(pageWidths(path), (std::vector<int>{300, 310, 320}));
    const Accessible shown = editor(QStringLiteral("edit.pages"), path, u8("order.pdf — 3 ページ"));
    ASSERT_TRUE(shown) << session().log().toStdString();
    const auto row = [&](int number) {
        const QString name = u8("ページ ") + QString::number(number) + QLatin1Char('\n');
        Accessible found;
        DesktopSession::waitUntil([&] {
            for (const Accessible& item : DesktopSession::findAll(shown, Role::listItem))
                if (item.name().startsWith(name)) found = item;
            return bool(found) && !found.extents().isEmpty();
        });
        return found;
    };
    const Accessible first = row(1), second = row(2);
    ASSERT_TRUE(first && second) << session().log().toStdString();
    // From the middle of the first row to the lower part of the second: after it.
    const QRect from = first.extents(), to = second.extents();
    ASSERT_TRUE(session().drag(from.center(), QPoint(to.center().x(), to.bottom() - to.height() / 5), 12));
    ASSERT_TRUE(session().window(u8("order.pdf — 3 ページ ・ 編集済み*"))) << session().log().toStdString();
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return pageWidths(path) == std::vector<int>{310, 300, 320}; }))
        << session().log().toStdString();
    ASSERT_TRUE(session().window(u8("order.pdf — 3 ページ")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
    EXPECT_TRUE(session().windowGone(u8("order.pdf — 3 ページ")));
}

}  // namespace
}  // namespace zelk
