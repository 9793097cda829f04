/*
 * Renders widgets into image files without showing them, for two developer modes. For the
 * snapshots, each look is combined with sample files and menu states: a fresh model is filled, a
 * view is built on it, brought to its resting state and rendered into an image that save writes
 * and records. The DOCX mode instead lays a document out in the paged view, saves its first pages
 * as one picture and reports the layout of each page as text. The two modes share no state, and
 * both return what they produced as a list of strings.
 */
#include "ZelkApp/Shell/DebugTools.h"

#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Notices/HUDModel.h"
#include "ZelkApp/Notices/HUDView.h"
#include "ZelkApp/Radial/RadialController.h"
#include "ZelkApp/Radial/RadialMenuView.h"
#include "ZelkApp/Radial/RadialModel.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkEditors/Text/PagedDocumentView.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

namespace zelk::DebugTools {

namespace {

constexpr double kScale = 2;
constexpr double kCanvas = 420;
constexpr double kSiteTop = 6;
constexpr double kSiteBottom = -40;
constexpr double kSiteCorner = 22;

// The greys are white levels from 0 to 1 that fill the picture behind the menu and behind the
// notice; the backdrop is used only for the presentation picture.
struct Look {
    const char* name;
    bool dark;
    double menuGrey;
    double noticeGrey;
    QColor backdrop;
};

struct Sample {
    const char* name;
    std::vector<QString> files;
};

// The hit is the segment drawn as pointed at, and openParent is the index of the group whose fan
// is open, empty when none is.
struct State {
    const char* name;
    RadialGeometry::Hit hit;
    std::optional<int> openParent;
};

QColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

// The light look keeps the application's default palette untouched; only the dark one replaces
// colours.
QPalette paletteFor(bool dark) {
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        palette.setColor(QPalette::ButtonText, Qt::white);
    }
    return palette;
}

// The states of a menu: hub, the second segment, and the first group's fan when there is one.
std::vector<State> statesFor(const std::vector<MenuNode>& menu) {
    std::vector<State> states = {{"hub", RadialGeometry::Hit::hub(), std::nullopt},
                                 {"inner1", RadialGeometry::Hit::inner(1), std::nullopt}};
    for (std::size_t p = 0; p < menu.size(); ++p) {
        if (menu[p].children.empty()) continue;
        // Prefers the second child, index 1, and falls back to index 0 for a group with a single
        // child, so the hit always names an existing child. In a menu whose nodes 0 and 1 have no
        // children and node 2 has three, the state is outer(2, 1) with parent 2 open.
        const int c = menu[p].children.size() >= 2 ? 1 : 0;
        states.push_back({"outer", RadialGeometry::Hit::outer(int(p), c), int(p)});
        break;
    }
    return states;
}

// Falls back to the hub icon when no file type icon can be found, for example where the icon theme
// has none.
QImage pdfIcon(bool dark) {
    const QImage icon = RadialController::fileTypeIcon(QStringLiteral("sample.pdf"));
    return icon.isNull() ? RadialController::hubIcon({QStringLiteral("sample.pdf")}, dark) : icon;
}

void fillModel(RadialModel& model, const std::vector<MenuNode>& menu, const State& state, bool dark,
               const QString& caption) {
    model.setNodes(menu);
    model.setHit(state.hit);
    model.setOpenParent(state.openParent);
    model.setAppeared(true);
    model.flatForSnapshot = true;
    model.snapshotDark = dark;
    model.setIcon(pdfIcon(dark));
    model.setCaption(caption);
}

// The size is in points and the pixels are twice that: 420 points become 840 pixels. With the
// device pixel ratio set, painters on the image go on working in points. The transparent fill is
// needed because a new QImage holds uninitialised pixels.
QImage canvas(QSizeF size) {
    QImage image(int(size.width() * kScale), int(size.height() * kScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    return image;
}

// The menu's picture over `background`, drawn `top` points down from the top.
void drawMenu(QPainter& painter, RadialModel& model, bool dark, QPointF offset) {
    RadialMenuView view(model, kCanvas);
    view.setPalette(paletteFor(dark));
    // Motion is reduced and the view settled before rendering, because no event loop runs here to
    // carry an animation to its end.
    view.setReduceMotion(true);
    view.settle();
    // Leaving out DrawWindowBackground keeps the view from covering what the caller has already
    // painted.
    view.render(&painter, offset.toPoint(), QRegion(), QWidget::DrawChildren);
}

// The old file is removed first, so a failed write does not leave an earlier picture that looks
// current. A null image returns before that and leaves an existing file alone. Only successful
// writes reach the list.
bool save(const QImage& image, const QString& folder, const QString& name, QStringList& written) {
    if (image.isNull()) return false;
    const QString path = QDir(folder).filePath(name);
    QFile::remove(path);
    if (!image.save(path, "PNG")) return false;
    written << path;
    return true;
}

}  // namespace

QString snapshotDir() {
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString dir =
        QDir(caches).filePath(QString::fromLatin1(Bridge::appBundleID.data(), qsizetype(Bridge::appBundleID.size())) +
                              QStringLiteral("/snapshots"));
    QDir().mkpath(dir);
    return dir;
}

QStringList snapshots(const std::optional<QString>& folderIn) {
    const QString folder = folderIn ? *folderIn : snapshotDir();
    QDir().mkpath(folder);
    QStringList written;

    const Look looks[] = {{"light", false, 0.78, 0.85, QColor::fromRgbF(0.47f, 0.53f, 0.62f)},
                          {"dark", true, 0.12, 0.12, QColor::fromRgbF(0.16f, 0.18f, 0.22f)}};
    const Sample samples[] = {
        {"pdf", {QStringLiteral("/tmp/報告書.pdf")}},
        {"image", {QStringLiteral("/tmp/photo.jpg")}},
        {"word", {QStringLiteral("/tmp/memo.docx")}},
        {"multi", {QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b.pdf"), QStringLiteral("/tmp/c.png")}},
    };

    for (const Look& look : looks) {
        for (const Sample& sample : samples) {
            std::vector<std::string> paths;
            for (const QString& file : sample.files) paths.push_back(file.toStdString());
            const std::vector<MenuNode> menu = ActionCatalog::menu(paths);
            for (const State& state : statesFor(menu)) {
                // The model is new for each picture, so no hit or open fan carries over from the
                // state before.
                RadialModel model;
                fillModel(model, menu, state, look.dark, RadialController::caption(sample.files));
                QImage image = canvas(QSizeF(kCanvas, kCanvas));
                image.fill(grey(look.menuGrey));
                QPainter painter(&image);
                drawMenu(painter, model, look.dark, QPointF(0, 0));
                // Painting has to end before the image is read for saving.
                painter.end();
                save(image, folder,
                     QStringLiteral("radial-%1-%2-%3.png")
                         .arg(QLatin1String(sample.name), QLatin1String(state.name), QLatin1String(look.name)),
                     written);
            }
        }

        // The presentation picture: a fan open on the PDF menu, on a rounded backdrop.
        {
            const std::vector<MenuNode> menu = ActionCatalog::menu({"/tmp/報告書.pdf"});
            RadialModel model;
            // Group 0 and its child 1 are named directly, without the search in statesFor, so this
            // picture depends on the order of the PDF menu.
            fillModel(model, menu, {"site", RadialGeometry::Hit::outer(0, 1), 0}, look.dark,
                      QStringLiteral("報告書.pdf"));
            // The height is 420 + 6 - 40 = 386 points. The menu is drawn 6 points down and would
            // reach 426, so its lowest 40 points are cut off.
            const QSizeF size(kCanvas, kCanvas + kSiteTop + kSiteBottom);
            QImage image = canvas(size);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath plate;
            plate.addRoundedRect(QRectF(QPointF(0, 0), size), kSiteCorner, kSiteCorner);
            painter.fillPath(plate, look.backdrop);
            // The clip keeps the menu inside the rounded corners; outside them the picture stays
            // transparent.
            painter.setClipPath(plate);
            drawMenu(painter, model, look.dark, QPointF(0, kSiteTop));
            painter.end();
            save(image, folder, QStringLiteral("site-radial-%1.png").arg(QLatin1String(look.name)), written);
        }

        // The done notice.
        {
            HUDModel model;
            model.setState(HUDModel::State::done);
            model.setTitle(QString::fromStdString(L("Word に変換しました")));
            model.setDetail(QStringLiteral("報告書.docx"));
            model.setVisible(true);
            model.setCanUndo(false);
            HUDView view(model);
            view.setPalette(paletteFor(look.dark));
            view.settle();
            // The view is never shown, so no layout gives it a size; it takes its own size hint,
            // read after the model is filled, and the image is made to match.
            const QSize size = view.sizeHint();
            view.resize(size);
            QImage image = canvas(QSizeF(size));
            image.fill(grey(look.noticeGrey));
            QPainter painter(&image);
            view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.end();
            save(image, folder, QStringLiteral("hud-%1.png").arg(QLatin1String(look.name)), written);
        }
    }

    Log::info(QStringLiteral("snapshots written to ") + folder);
    return written;
}

namespace {

// A number as the report prints it: the shortest form that reads back, with ".0" for a whole
// number.
QString decimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from the returned pointer.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 12 becomes "12.0", while 12.5 and 1e+30 stay as they are. The test for "n" leaves out both
    // "nan" and "inf".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QString rect(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(decimal(r.x()), decimal(r.y()), decimal(r.width()), decimal(r.height()));
}

// Flushed after each line, so the output appears at once even when standard output is a pipe.
void print(QStringList& lines, const QString& line) {
    lines << line;
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

QStringList renderDocx(const QString& input, const QString& output) {
    QStringList lines;
    std::unique_ptr<DocxDocument> document;
    try {
        // Reading the file and parsing it both happen inside the try, so either failure ends in
        // the same line.
        document = std::make_unique<DocxDocument>(SourceFile::read(input));
    } catch (const std::exception&) {
        print(lines, QStringLiteral("cannot open"));
        return lines;
    }
    const DocxPageSetup& page = document->page();
    // The view is declared after the document and so is destroyed before it, which matters because
    // it is given a raw pointer to the document's text.
    PagedDocumentView view(document->attributed().get(), QSizeF(page.width, page.height),
                           QMarginsF(page.marginLeft, page.marginTop, page.marginRight, page.marginBottom),
                           document->headerFooter());
    const int pages = view.pageCount();
    // A five-page document gives a picture of its first two pages, a one-page document of just
    // that page.
    const QImage picture = view.picture(std::min(pages, 2), 2);
    if (picture.isNull()) return lines;
    // QSaveFile replaces the target only on commit; if encoding fails, a file already there stays
    // as it was. The format is named because a device has no extension to derive it from.
    QSaveFile file(output);
    if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG")) file.commit();

    print(lines, QStringLiteral("pages %1 -> %2").arg(pages).arg(output));
    const std::vector<PagedDocumentView::PageContent> contents = view.pageContents();
    // Pages are numbered from 0 in the report, and the loop relies on pageContents having an entry
    // for each counted page.
    for (int i = 0; i < pages; ++i) {
        const PagedDocumentView::PageContent& c = contents[size_t(i)];
        print(lines, QStringLiteral("  page %1: frame %2 chars {%3, %4} used %5")
                         .arg(i)
                         .arg(rect(view.textRect(i)))
                         .arg(c.location)
                         .arg(c.length)
                         .arg(rect(c.used)));
    }
    return lines;
}

}  // namespace zelk::DebugTools
