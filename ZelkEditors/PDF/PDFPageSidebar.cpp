/*
 * Shows the model's pages as a list with thumbnails and turns clicks, drags, menu entries and
 * command buttons into page operations. The list never reorders itself: an operation changes the
 * model, changed() comes back, and the rows are rebuilt or only the selection is updated.
 * Thumbnails are drawn by a single worker from a private copy of the document's bytes and posted
 * to the main thread, where results for an outdated page version are dropped.
 */
#include "ZelkEditors/PDF/PDFPageSidebar.h"

#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/ToolBar.h"
#include "ZelkEditors/PDF/PDFEditor.h"
#include "ZelkEditors/PDF/PDFPageOperations.h"
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkPDF/Editing/PdfAnnotations.h"
#include "ZelkShared/Localization/Localization.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QRunnable>
#include <QVBoxLayout>

#include <cmath>

namespace zelk {

namespace {

// Each row carries its page number under this role, so the handlers do not have to read it from
// the label.
constexpr int kRoleIndex = Qt::UserRole + 1;

// The frame a thumbnail must fit. The list's icon size, the blank placeholders, the worker's
// scaling and the final framing all use it and have to agree.
QSize thumbSize(bool wide) { return wide ? QSize(120, 150) : QSize(84, 110); }

}  // namespace

PDFPageList::PDFPageList(QWidget* parent) : QListWidget(parent) {
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
}

// Works out the move in page numbers counted before it happens. Dropping on the upper half of page
// 2 gives destination 2, on the lower half 3, and below the rows the page count, which means the
// end.
void PDFPageList::dropEvent(QDropEvent* event) {
    std::set<int> sources;
    for (QListWidgetItem* item : selectedItems()) sources.insert(item->data(kRoleIndex).toInt());
    const QPoint at = event->position().toPoint();
    int destination = count();
    if (QListWidgetItem* over = itemAt(at)) {
        const QRect r = visualItemRect(over);
        destination = over->data(kRoleIndex).toInt() + (at.y() > r.center().y() ? 1 : 0);
    }
    // The model moves the pages and the list is built anew; the view's own move is not wanted.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // The sources are copied numbers, not items: the move can rebuild the list and delete the
    // items before onMove returns.
    if (!sources.empty() && onMove) onMove(sources, destination);
}

PDFPageSidebar::PDFPageSidebar(PDFEditorModel& model, PDFEditorActions& actions, QWidget* parent)
    : QWidget(parent), model_(&model), actions_(&actions), alive_(std::make_shared<bool>(true)) {
    // One thread means one drawing job at a time; a newer job waits until the running one has
    // finished.
    pool_.setMaxThreadCount(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new PDFPageList(this);
    list_->setAccessibleName(text("ページ"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(list_, 1);
    list_->onMove = [this](const std::set<int>& sources, int destination) {
        if (model_) PDFPageOperations::move(*model_, sources, destination);
    };
    // The model is set before the canvas scrolls, so the page the canvas then reports is no longer
    // a change. The highlight is restored directly as well, for a click that leaves the selected
    // page as it was.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!model_) return;
        const int index = item->data(kRoleIndex).toInt();
        model_->setSelectedPage(index);
        if (showPage) showPage(index);
        refreshSelection();
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (!item) return;
        QMenu* menu = rowMenu(item->data(kRoleIndex).toInt(), this);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });

    commandBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(commandBar_);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(8);
    // Read at the moment of the click, so each button acts on the page selected then and not on
    // the one selected when the bar was made.
    const auto selected = [this] { return model_ ? model_->selectedPage() : 0; };
    bar->addWidget(new ToolButton(QStringLiteral("rotate.left"), text("左に回転"), [this, selected] {
        if (model_) PDFPageOperations::rotate(*model_, selected(), -90);
    }, commandBar_));
    bar->addWidget(new ToolButton(QStringLiteral("rotate.right"), text("右に回転"), [this, selected] {
        if (model_) PDFPageOperations::rotate(*model_, selected(), 90);
    }, commandBar_));
    bar->addWidget(new ToolButton(QStringLiteral("plus.square.on.square"), text("複製"), [this, selected] {
        if (model_) PDFPageOperations::duplicate(*model_, selected());
    }, commandBar_));
    bar->addWidget(new ToolButton(QStringLiteral("doc.badge.plus"), text("空白ページを挿入"), [this, selected] {
        if (model_) PDFPageOperations::insertBlank(*model_, selected() + 1);
    }, commandBar_));
    bar->addWidget(new ToolButton(QStringLiteral("square.and.arrow.down.on.square"), text("ファイルから挿入…"), [this] {
        if (actions_) actions_->insertFromFile();
    }, commandBar_));
    bar->addStretch(1);
    delete_ = new ToolButton(QStringLiteral("trash"), text("削除"), [this, selected] {
        if (model_) PDFPageOperations::remove(*model_, selected());
    }, commandBar_);
    bar->addWidget(delete_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    // setWide() finds the line by this name to hide it together with the command bar.
    line->setObjectName(QStringLiteral("commandDivider"));
    column->addWidget(line);
    column->addWidget(commandBar_);

    connect(&model, &PDFEditorModel::changed, this, [this] {
        if (!model_) return;
        // The count is compared besides the version because removing a page can change the
        // selection, and so emit changed(), before pagesChanged() is called. A mere change of
        // selection or colour keeps the rows and their thumbnails.
        if (model_->pageVersion() != builtVersion_ || model_->document().pageCount() != builtCount_) rebuild();
        else refreshSelection();
    });
    setWide(false);
    rebuild();
}

PDFPageSidebar::~PDFPageSidebar() {
    *alive_ = false;
    // Jobs not yet started are dropped and the running one is waited for. It checks the flag
    // before each page, so it ends early instead of drawing the whole document.
    pool_.clear();
    pool_.waitForDone();
}

// Labels and thumbnail sizes depend on the width, so the rows are built again even though the
// pages are the same.
void PDFPageSidebar::setWide(bool wide) {
    wide_ = wide;
    commandBar_->setVisible(wide);
    if (QWidget* line = findChild<QWidget*>(QStringLiteral("commandDivider"))) line->setVisible(wide);
    setFixedWidth(wide ? 320 : 144);
    builtVersion_ = -1;
    rebuild();
}

// Points become millimetres by 25.4 / 72, with the fraction cut off: 595 by 842 points gives "209
// × 297 mm". A quarter turn swaps the sides to "297 × 209 mm", and a missing page gives "0 × 0
// mm".
QString PDFPageSidebar::sizeText(const PdfDocument& document, int index) {
    double w = 0, h = 0;
    if (const std::optional<PdfPage> page = document.page(index)) {
        const Rect box = page->cropBox();
        w = std::abs(box.width());
        h = std::abs(box.height());
        if (page->rotation() % 180 != 0) std::swap(w, h);
    }
    const auto mm = [](double points) { return static_cast<long long>(std::trunc(points * 25.4 / 72)); };
    return QString::number(mm(w)) + QStringLiteral(" × ") + QString::number(mm(h)) + QStringLiteral(" mm");
}

// The actions capture a guarded pointer to the model and the page number, not the sidebar. The
// number is the one at the time the menu was made.
QMenu* PDFPageSidebar::rowMenu(int index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QPointer<PDFEditorModel> model = model_;
    menu->addAction(text("右に回転"), menu, [model, index] {
        if (model) PDFPageOperations::rotate(*model, index, 90);
    });
    menu->addAction(text("左に回転"), menu, [model, index] {
        if (model) PDFPageOperations::rotate(*model, index, -90);
    });
    menu->addAction(text("複製"), menu, [model, index] {
        if (model) PDFPageOperations::duplicate(*model, index);
    });
    menu->addAction(text("後ろに空白ページを挿入"), menu, [model, index] {
        if (model) PDFPageOperations::insertBlank(*model, index + 1);
    });
    menu->addSeparator();
    QAction* remove = menu->addAction(text("削除"), menu, [model, index] {
        if (model) PDFPageOperations::remove(*model, index);
    });
    // Matches the check in PDFPageOperations::remove(), which refuses to delete the only page.
    remove->setEnabled(model_ && model_->document().pageCount() >= 2);
    return menu;
}

void PDFPageSidebar::rebuild() {
    if (!model_) return;
    // Version and count are stored first; the changed() handler compares against them to decide
    // whether the rows are still current.
    builtVersion_ = model_->pageVersion();
    const PdfDocument& document = model_->document();
    builtCount_ = document.pageCount();
    list_->clear();
    const QSize size = thumbSize(wide_);
    list_->setIconSize(size);
    for (int i = 0; i < builtCount_; ++i) {
        QString label = QString::number(i + 1);
        if (wide_) label = text("ページ %d").replace(QStringLiteral("%d"), QString::number(i + 1)) + QLatin1Char('\n') + sizeText(document, i);
        auto* item = new QListWidgetItem(label, list_);
        item->setData(kRoleIndex, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        // A transparent icon of the full size reserves the space, so rows do not jump as their
        // thumbnails arrive.
        QPixmap blank(size);
        blank.fill(Qt::transparent);
        item->setIcon(QIcon(blank));
    }
    delete_->setEnabled(builtCount_ >= 2);
    refreshSelection();

    // The thumbnails, drawn on a worker from the document's current bytes.
    pool_.clear();
    // The worker opens its own document from these bytes and never touches the live one, which the
    // main thread may edit meanwhile. Without bytes the rows keep their blank icons.
    const PdfEditing::Bytes bytes = PdfEditing::bytesOf(document);
    if (bytes.bytes.isEmpty()) return;
    const int version = builtVersion_;
    const std::weak_ptr<bool> alive = alive_;
    QPointer<PDFPageSidebar> self(this);
    const int count = builtCount_;
    pool_.start([bytes, version, alive, self, count, size] {
        std::unique_ptr<PdfDocument> copy = PdfEditing::open(bytes);
        if (!copy) return;
        for (int i = 0; i < count; ++i) {
            // Tested before each page, so that closing the sidebar does not have to wait for all
            // of them.
            const std::shared_ptr<bool> on = alive.lock();
            if (!on || !*on) return;
            const std::optional<PdfPage> page = copy->page(i);
            if (!page) continue;
            const Size shown = page->displaySize();
            // Picks the scale that fits the frame and renders at twice that size for smoother
            // downscaling. For 595 by 842 points in 84 by 110 pixels the smaller ratio is 110 /
            // 842, about 0.131, times 144 gives some 18.8 dpi, or 220 pixels in height. The inner
            // limits avoid a division by zero and the outer one keeps the resolution at 1 dpi or
            // more.
            const double dpi = std::max(1.0, std::min(size.width() / std::max(1.0, shown.width),
                                                      size.height() / std::max(1.0, shown.height)) * 72 * 2);
            std::optional<QImage> image = page->render(dpi);
            if (!image) continue;
            QImage fitted = image->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Widgets and pixmaps belong to the main thread, so the image is queued there. The
            // call is posted to the application object and tests the sidebar pointer on arrival,
            // as the sidebar may be gone by then.
            QMetaObject::invokeMethod(qApp,
                                      [self, version, i, fitted] {
                                          if (self) self->thumbnailArrived(version, i, fitted);
                                      }, Qt::QueuedConnection);
        }
    });
}

void PDFPageSidebar::thumbnailArrived(int version, int index, const QImage& image) {
    ++thumbnailsArrived_;
    // An image drawn for version 4 must not land on a row of version 5, where the same index can
    // be another page.
    if (version != builtVersion_ || index >= list_->count()) return;
    QPixmap framed(thumbSize(wide_));
    framed.fill(Qt::transparent);
    QPainter p(&framed);
    // Centres the image: one 78 pixels wide in a frame of 84 starts at 3. The grey rectangle is
    // drawn first and one pixel lower and further right, so only a thin shadow shows at those two
    // edges.
    const QPoint at((framed.width() - image.width()) / 2, (framed.height() - image.height()) / 2);
    p.fillRect(QRect(at + QPoint(1, 1), image.size()), QColor(0, 0, 0, 46));
    p.drawImage(at, image);
    p.end();
    list_->item(index)->setIcon(QIcon(framed));
}

// Both steps are needed in this order: the finished worker has only queued its images, and
// processing the events delivers them to the rows.
void PDFPageSidebar::waitForThumbnails() {
    pool_.waitForDone();
    QCoreApplication::processEvents();
}

// Copies the model's selection to the rows. Selecting by code does not emit itemClicked, so this
// does not lead back into the model.
void PDFPageSidebar::refreshSelection() {
    if (!model_) return;
    const int selected = model_->selectedPage();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setSelected(i == selected);
    }
}

}  // namespace zelk
