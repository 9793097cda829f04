/*
 * Paginates a text document and shows it in a graphics scene with two items: one paints sheets,
 * headers, footers and border rules, the other lies above it and holds the editable text. The
 * scene counts in points and the layout in its own units, so lengths pass through formatLength,
 * pointsFrom or the layout scale. A change of the document's size queues one recount of the pages,
 * which resizes the scene and tells listeners if the count differs; until it runs, pages_ can lag
 * behind the text. Screen readers get the same text and cursor through an accessible interface.
 */
#include "ZelkEditors/Text/PagedDocumentView.h"

#include "ZelkDoc/Attributed/AttributedText.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

using AttributedText::formatLength;
using AttributedText::pointsFrom;

// The grey under the sheets.
const QColor kUnderPage = QColor::fromRgbF(0.62f, 0.62f, 0.63f);
// The selection behind selected text.
const QColor kSelection = QColor::fromRgbF(0.7f, 0.84f, 1.0f);

// Layouts run on a device of 96 dpi, so that Qt's units are the 1/96 inch of our formats on
// every screen.
QPaintDevice* layoutDevice() {
    // The layout keeps only the pointer it is given, so the device is static and lives on after
    // this call.
    static QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

// The layout's page: the sheet, then the gap below it.
struct LayoutPage {
    double contentWidth;
    double contentHeight;
    double right;
    double bottom;
    double pitch;  // points from one page's top to the next one's
};

// Splits the sheet so that margins too large for it still leave room for text. A width of 100 with
// margins of 50 and 40 leaves 10, which is raised to 40; the right margin then shrinks from 40 to
// 10. The height is treated the same way.
LayoutPage layoutPage(QSizeF page, QMarginsF m) {
    LayoutPage p;
    p.contentWidth = std::max(page.width() - m.left() - m.right(), PagedDocumentView::kMinimumText);
    p.contentHeight = std::max(page.height() - m.top() - m.bottom(), PagedDocumentView::kMinimumText);
    p.right = std::max(0.0, page.width() - m.left() - p.contentWidth);
    p.bottom = std::max(0.0, page.height() - m.top() - p.contentHeight);
    // Qt places the layout's pages at whole 1/64 units: the sheets keep to the same pitch, so
    // that page 300 sits where its text is.
    const double pitch = std::round(formatLength(m.top() + p.contentHeight + p.bottom + PagedDocumentView::kGap) * 64) / 64;
    p.pitch = pointsFrom(pitch);
    return p;
}

// For screen readers the pages are one editable text: the document, its cursor and
// selection, as for a QTextEdit.
class PagedAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PagedAccessible(PagedDocumentView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The text interface is a second base class at its own address inside the object, so the cast
    // must come before the conversion to a void pointer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // There is at most one selection, at index 0; any other index, or no selection, gives the
    // empty range 0 to 0.
    void selection(int index, int* start, int* end) const override {
        const QTextCursor c = cursor();
        *start = index == 0 && c.hasSelection() ? c.selectionStart() : 0;
        *end = index == 0 && c.hasSelection() ? c.selectionEnd() : 0;
    }
    int selectionCount() const override { return cursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        // The item hands out a copy of its cursor, so clearing the selection takes effect only
        // when the copy is set back.
        QTextCursor c = cursor();
        c.clearSelection();
        item()->setTextCursor(c);
    }
    // The cursor ends up at `end`, so an end before the start makes a backward selection. Both are
    // clamped because QTextCursor refuses a position outside the document and stays where it was.
    void setSelection(int, int start, int end) override {
        QTextCursor c(document());
        c.setPosition(clamped(start));
        c.setPosition(clamped(end), QTextCursor::KeepAnchor);
        item()->setTextCursor(c);
    }
    int cursorPosition() const override { return cursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor c(document());
        c.setPosition(clamped(position));
        item()->setTextCursor(c);
    }
    // QTextCursor marks paragraph ends with U+2029 and line breaks with U+2028. Each becomes one
    // line feed, so offsets in the result still match document positions.
    QString text(int start, int end) const override {
        QTextCursor c(document());
        c.setPosition(clamped(start));
        c.setPosition(clamped(end), QTextCursor::KeepAnchor);
        QString out = c.selectedText();
        out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        out.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return out;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return text(0, characterCount());
        return QAccessibleWidget::text(kind);
    }
    // QTextDocument counts the closing paragraph separator as well: an empty document reports 1,
    // which gives 0 here.
    int characterCount() const override { return std::max(document()->characterCount() - 1, 0); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int start, int) override {
        QTextCursor c(document());
        c.setPosition(clamped(start));
        item()->setTextCursor(c);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return QString();
    }

private:
    PagedDocumentView* view() const { return static_cast<PagedDocumentView*>(widget()); }
    QGraphicsTextItem* item() const { return view()->textItem(); }
    QTextDocument* document() const { return view()->storage(); }
    QTextCursor cursor() const { return item()->textCursor(); }
    int clamped(int position) const { return std::clamp(position, 0, characterCount()); }
};

// The text over the sheets: without the dashed frame a focused text item draws around itself.
class PageText : public QGraphicsTextItem {
public:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        QStyleOptionGraphicsItem plain(*option);
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QGraphicsTextItem::paint(painter, &plain, widget);
    }
};

// Qt asks its factories with the class name from the meta object, namespace included, and goes on
// to the base classes if none answers. The name must therefore follow any renaming of the view;
// null leaves other objects to the other factories.
QAccessibleInterface* pagedAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("zelk::PagedDocumentView") && object && object->isWidgetType())
        return new PagedAccessible(static_cast<PagedDocumentView*>(object));
    return nullptr;
}

}  // namespace

// The sheets behind the text: shadows, paper, header and footer, paragraph borders.
class PagedDocumentView::Sheets : public QGraphicsItem {
public:
    explicit Sheets(const PagedDocumentView* view) : view_(view) {
        // Without this flag Qt passes the whole bounding rectangle as exposedRect, and each
        // repaint would draw all the sheets.
        setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), view_->sceneSize()); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
        view_->drawSheets(*painter, option->exposedRect);
    }
    void resize() { prepareGeometryChange(); }

private:
    const PagedDocumentView* view_;
};

PagedDocumentView::PagedDocumentView(QTextDocument* storage, QSizeF pageSize, QMarginsF margins,
                                     std::optional<DocxHeaderFooter> headerFooter, QWidget* parent)
    : QGraphicsView(parent),
      storage_(storage),
      pageSize_(pageSize),
      margins_(margins),
      headerFooter_(std::move(headerFooter)),
      scene_(new QGraphicsScene(this)) {
    // A factory is installed for the whole process, so the static makes sure that only the first
    // view does it.
    static const bool accessible = [] {
        QAccessible::installFactory(pagedAccessible);
        return true;
    }();
    (void)accessible;
    scene_->setBackgroundBrush(kUnderPage);
    // The paper is filled white whatever the theme, so the text colours are fixed too; a dark
    // palette would otherwise put light text on it.
    QPalette palette = scene_->palette();
    palette.setColor(QPalette::Highlight, kSelection);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    scene_->setPalette(palette);
    setPalette(palette);
    setScene(scene_);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundBrush(kUnderPage);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);

    sheets_ = new Sheets(this);
    scene_->addItem(sheets_);

    // Paginate: the layout's page is the sheet and the gap below it; the root frame holds
    // the margins, the gap counted with the bottom one.
    const LayoutPage p = layoutPage(pageSize_, margins_);
    storage_->documentLayout()->setPaintDevice(layoutDevice());
    QTextFrameFormat root = storage_->rootFrame()->frameFormat();
    root.setLeftMargin(formatLength(margins_.left()));
    root.setRightMargin(formatLength(p.right));
    root.setTopMargin(formatLength(margins_.top()));
    root.setBottomMargin(formatLength(p.bottom + kGap));
    root.setPadding(0);
    root.setBorder(0);
    storage_->rootFrame()->setFrameFormat(root);
    // A page height is what makes the layout paginate. It is the rounded pitch that pageRect()
    // also uses, so text and sheets cannot drift apart.
    storage_->setPageSize(QSizeF(formatLength(margins_.left() + p.contentWidth + p.right), formatLength(p.pitch)));

    text_ = new PageText;
    text_->setDocument(storage_);
    text_->setTextInteractionFlags(Qt::TextEditorInteraction);
    // Layout page 0 starts at the top left corner of the first sheet, and the scale turns layout
    // units into points. borderRules() and pageContents() repeat this mapping by hand and must
    // change along with it.
    text_->setPos(kLeft, kGap);
    text_->setScale(pointsFrom(1));
    text_->setZValue(1);
    // Draw only what is exposed, not every page of the text at each repaint.
    text_->setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    scene_->addItem(text_);

    // The sheets follow the text once a layout pass is over, never inside it.
    connect(storage_->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { scheduleUpdate(); });
    // Borders move with their text: repaint the band of the sheets that the layout changed,
    // across the whole width (rules stand beside the text).
    connect(storage_->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this](const QRectF& changed) {
        const QRectF band = text_->mapRectToScene(changed);
        // Qt's default argument for this signal is a rectangle 1e9 units high, meaning everything;
        // that and an invalid rectangle repaint all the sheets instead of a band.
        if (!changed.isValid() || band.height() > 1e6) {
            sheets_->update();
            return;
        }
        sheets_->update(QRectF(0, band.top() - 24, sceneSize().width(), band.height() + 48));
    });

    pages_ = countPages();
    scene_->setSceneRect(QRectF(QPointF(0, 0), sceneSize()));
    sheets_->resize();
}

// The connected lambdas use members that are gone by the time QObject's own destructor drops its
// connections, so the layout is disconnected here. storage_ reads null if the document was deleted
// first.
PagedDocumentView::~PagedDocumentView() {
    // The document is the caller's: take the text item's hands off it first.
    if (storage_) disconnect(storage_->documentLayout(), nullptr, this, nullptr);
}

double PagedDocumentView::layoutScale() const { return pointsFrom(1); }

// Pages count from 0. With a sheet 842 high the pitch is 870, so page 2 starts at 28 + 2 * 870 =
// 1768.
QRectF PagedDocumentView::pageRect(int page) const {
    const LayoutPage p = layoutPage(pageSize_, margins_);
    return QRectF(kLeft, kGap + page * p.pitch, pageSize_.width(), pageSize_.height());
}

QRectF PagedDocumentView::textRect(int page) const {
    const LayoutPage p = layoutPage(pageSize_, margins_);
    const QRectF sheet = pageRect(page);
    return QRectF(sheet.x() + margins_.left(), sheet.y() + margins_.top(), p.contentWidth, p.contentHeight);
}

// Follows pages_, as do the bounding rectangle of the sheets and the scene rectangle: a change of
// the count has to reach both.
QSizeF PagedDocumentView::sceneSize() const {
    const LayoutPage p = layoutPage(pageSize_, margins_);
    return QSizeF(pageSize_.width() + 2 * kLeft, pages_ * p.pitch + kGap);
}

// Asking for the rectangle of the last block makes Qt finish its lazy layout up to there, so it
// has to come before the lines are read. The top of the last line decides: with a pitch of 1160
// units a line at 2400 lies on page index 2, which gives 3 pages. An empty document still has one.
int PagedDocumentView::countPages() const {
    // The page of the last line: every page before it holds text or a break.
    const QTextBlock last = storage_->lastBlock();
    QAbstractTextDocumentLayout* layout = storage_->documentLayout();
    const QRectF rect = layout->blockBoundingRect(last);
    double y = rect.top();
    if (const QTextLayout* lines = last.layout(); lines && lines->lineCount() > 0)
        y += lines->lineAt(lines->lineCount() - 1).y();
    const double pitch = formatLength(layoutPage(pageSize_, margins_).pitch);
    return std::max(1, int(std::floor(y / pitch)) + 1);
}

// One layout pass can report several sizes; the flag folds them into a single queued call. The
// call is bound to this object, so Qt drops it if the view is destroyed first.
void PagedDocumentView::scheduleUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { updatePages(); }, Qt::QueuedConnection);
}

void PagedDocumentView::updatePages() {
    // Cleared first, so that a change made by a listener further down can queue the next update.
    updateQueued_ = false;
    const int count = countPages();
    if (count == pages_) return;
    // The scene must hear of a geometry change while boundingRect() still gives the old size,
    // hence before pages_ is set. Listeners are told last, when scene and count agree.
    sheets_->resize();
    pages_ = count;
    scene_->setSceneRect(QRectF(QPointF(0, 0), sceneSize()));
    sheets_->update();
    emit pageCountChanged(pages_);
    if (onPageCountChange) onPageCountChange(pages_);
}

// Walks all lines in document order and gives each to the page its top falls on, so a paragraph
// over a page break counts towards both pages. The ranges are document positions, the rectangles
// points.
std::vector<PagedDocumentView::PageContent> PagedDocumentView::pageContents() const {
    const LayoutPage p = layoutPage(pageSize_, margins_);
    const double pitch = formatLength(p.pitch);
    const double s = layoutScale();
    std::vector<PageContent> pages(static_cast<size_t>(pages_));
    std::vector<bool> seen(static_cast<size_t>(pages_), false);
    QAbstractTextDocumentLayout* layout = storage_->documentLayout();
    const QTextBlock lastBlock = storage_->lastBlock();
    int reached = 0;
    for (QTextBlock block = storage_->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines) continue;
        const QRectF rect = layout->blockBoundingRect(block);
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double top = rect.top() + line.y();
            // pages_ may still be the old count while an update is queued; the clamp keeps lines
            // beyond it inside the vector by counting them to the last page.
            const int page = std::clamp(int(std::floor(top / pitch)), 0, pages_ - 1);
            int start = block.position() + line.textStart();
            int end = start + line.textLength();
            // Only the last line of a paragraph owns the line feed, and the final paragraph has
            // none that counts as text.
            if (i == lines->lineCount() - 1 && block != lastBlock) ++end;  // the closing line feed
            // Moves the line from the layout to the page's text area. With margins of 72 and a
            // pitch of 870 points (1160 units), a line at 1256 units is on page 1 and its y is 942
            // - 870 - 72 = 0.
            const QRectF used(s * (rect.left() + line.x()) - margins_.left(),
                              s * top - page * p.pitch - margins_.top(), s * line.naturalTextWidth(),
                              s * line.height());
            PageContent& c = pages[size_t(page)];
            if (!seen[size_t(page)]) {
                c.location = start;
                c.length = end - start;
                c.used = used;
                seen[size_t(page)] = true;
            } else {
                // Extends the range to the end of this line: a page holding 0 to 40 that gets a
                // line from 40 to 76 has length 76.
                c.length = std::max(c.location + c.length, end) - c.location;
                c.location = std::min(c.location, start);
                c.used = c.used.united(used);
            }
            reached = std::max(reached, end);
        }
    }
    // A page without lines starts where the text before it ends.
    int end = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        // A page without lines keeps length 0, so several in a row share the same location.
        if (!seen[i]) pages[i].location = end;
        end = pages[i].location + pages[i].length;
    }
    return pages;
}

// Finds the bordered paragraphs with lines on the page, cuts each to those lines and lets
// BorderGeometry make the rectangles. A page outside the current count gives an empty list.
std::vector<BorderGeometry::Rule> PagedDocumentView::borderRules(int page) const {
    std::vector<BorderGeometry::Rule> out;
    if (page < 0 || page >= pages_) return out;
    const LayoutPage p = layoutPage(pageSize_, margins_);
    const double pitch = formatLength(p.pitch);
    const double s = layoutScale();
    const QRectF area = textRect(page);
    QAbstractTextDocumentLayout* layout = storage_->documentLayout();

    // The paragraphs from the one at the top of the page to the first below it.
    const int first = layout->hitTest(QPointF(formatLength(margins_.left()) + 1, page * pitch + formatLength(margins_.top())),
                                      Qt::FuzzyHit);
    QTextBlock block = storage_->findBlock(std::max(first, 0));
    // A line belongs to the page that holds its top, the same test as in pageContents(), so that
    // both agree on where a paragraph is cut.
    const auto onPage = [&](double top) { return int(std::floor(top / pitch)) == page; };
    for (; block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() >= (page + 1) * pitch) break;
        const std::optional<DocxParagraphBorders> borders = docxBorders(block.blockFormat());
        if (!borders) continue;
        // Paragraphs inside table cells get no rules here.
        if (QTextCursor(block).currentTable()) continue;
        const QTextLayout* lines = block.layout();
        if (!lines || lines->lineCount() == 0) continue;
        int firstLine = -1;
        int lastLine = -1;
        for (int i = 0; i < lines->lineCount(); ++i) {
            if (!onPage(rect.top() + lines->lineAt(i).y())) continue;
            if (firstLine < 0) firstLine = i;
            lastLine = i;
        }
        if (firstLine < 0) continue;

        BorderGeometry::Part part;
        part.borders = *borders;
        const QTextBlock previous = block.previous();
        const QTextBlock next = block.next();
        // `borders` holds a value at this point, so a neighbour without borders compares unequal
        // and ends the box.
        part.sameAsPrevious = previous.isValid() && docxBorders(previous.blockFormat()) == borders;
        part.sameAsNext = next.isValid() && docxBorders(next.blockFormat()) == borders;
        part.startsHere = firstLine == 0;
        part.endsHere = lastLine == lines->lineCount() - 1;
        const QTextBlockFormat format = block.blockFormat();
        const double head = pointsFrom(format.leftMargin());
        const double firstHead = pointsFrom(format.leftMargin() + format.textIndent());
        part.originX = area.x();
        // The box encloses a hanging first line: a left margin of 36 with a text indent of -18
        // gives 18, not 36.
        part.left = area.x() + std::min(head, firstHead);
        part.right = area.x() + area.width() - pointsFrom(format.rightMargin());
        const QTextLine top = lines->lineAt(firstLine);
        const QTextLine bottom = lines->lineAt(lastLine);
        // The same mapping as the text item's position and scale: layout y times the scale, plus
        // the gap above the first sheet.
        part.top = kGap + s * (rect.top() + top.y());
        part.bottom = kGap + s * (rect.top() + bottom.y() + bottom.height());
        for (const BorderGeometry::Rule& rule : BorderGeometry::rules(part)) out.push_back(rule);
    }
    return out;
}

void PagedDocumentView::drawSheets(QPainter& painter, const QRectF& exposed) const {
    // The shadow reaches up to 4.5 points beyond its sheet, so a sheet just outside the exposed
    // area may still have to be drawn.
    const QRectF dirty = exposed.adjusted(-20, -20, 20, 20);
    const double s = layoutScale();
    const double textWidth = layoutPage(pageSize_, margins_).contentWidth;
    for (int n = 0; n < pages_; ++n) {
        const QRectF sheet = pageRect(n);
        // Sheets run downwards, so the first one below the area ends the loop.
        if (sheet.top() > dirty.bottom()) break;
        if (!sheet.intersects(dirty)) continue;

        // A soft shadow, a little below the sheet, then the paper.
        painter.save();
        painter.setPen(Qt::NoPen);
        // Six rounded rectangles, from 3 points wider on each side down to 0.5, lie on top of each
        // other. Each adds little black, so the shadow fades outwards from about 0.2 next to the
        // sheet.
        for (int i = 6; i >= 1; --i) {
            painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.22 / 6)));
            painter.drawRoundedRect(sheet.translated(0, 1.5).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), i * 0.5,
                                    i * 0.5);
        }
        painter.fillRect(sheet, Qt::white);
        painter.restore();

        if (headerFooter_) {
            const auto draw = [&](QTextDocument& text, QPointF at) {
                painter.save();
                painter.translate(at);
                painter.scale(s, s);
                text.drawContents(&painter);
                painter.restore();
            };
            // The layout device and text width must match those of the body, or header lines would
            // break differently. The width is set last, since it starts the layout whose size the
            // footer needs.
            const auto prepare = [&](QTextDocument& text) {
                text.documentLayout()->setPaintDevice(layoutDevice());
                text.setDocumentMargin(0);
                text.setTextWidth(formatLength(textWidth));
            };
            // Page numbers passed here start at 1. Each call hands over a document of its own,
            // which lasts only for this sheet's painting.
            if (std::unique_ptr<QTextDocument> header = headerFooter_->headerFor(n + 1, pages_)) {
                prepare(*header);
                draw(*header, QPointF(sheet.x() + margins_.left(), sheet.y() + headerFooter_->headerDistance));
            }
            if (std::unique_ptr<QTextDocument> footer = headerFooter_->footerFor(n + 1, pages_)) {
                prepare(*footer);
                // A footer grows upwards: its bottom stays footerDistance above the sheet's edge.
                // The height is scaled to points and rounded up, so 17.3 takes 18.
                const double height = std::ceil(s * footer->size().height());
                draw(*footer, QPointF(sheet.x() + margins_.left(),
                                      sheet.bottom() - headerFooter_->footerDistance - height));
            }
        }

        // Drawn after the paper, which would cover them, and below the text, whose item has the
        // higher z value.
        for (const BorderGeometry::Rule& rule : borderRules(n)) painter.fillRect(rule.rect, rule.color);
    }
}

// Keeps the height at the middle of the window in place and centres the pages sideways. That point
// has to be read before the transform changes, because mapToScene() uses the current one.
void PagedDocumentView::setZoom(double zoom) {
    zoom = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    if (std::abs(zoom - zoom_) <= 0.001) return;
    const QPointF visible = mapToScene(viewport()->rect().center());
    const QPointF centre(sceneSize().width() / 2, visible.y());
    zoom_ = zoom;
    setTransform(QTransform::fromScale(zoom_, zoom_));
    centerOn(centre);
}

QImage PagedDocumentView::picture(int count, double pixelsPerPoint) const {
    const LayoutPage p = layoutPage(pageSize_, margins_);
    // The source ends with the gap below the last page wanted: two pages with a pitch of 870 are
    // 1768 points high, or 3536 pixels at 2 per point. The count is held between 1 and the pages
    // there are.
    const QRectF source(0, 0, sceneSize().width(), p.pitch * std::clamp(count, 1, pages_) + kGap);
    QImage image(int(std::ceil(source.width() * pixelsPerPoint)), int(std::ceil(source.height() * pixelsPerPoint)),
                 QImage::Format_ARGB32_Premultiplied);
    // A size that is not positive or memory that cannot be had gives a null image, on which
    // nothing can be painted; the caller has to check for it.
    if (image.isNull()) return image;
    image.fill(kUnderPage);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // The pixel size was rounded up, so its proportions can differ slightly from the source;
    // ignoring them fills the image to its edges.
    scene_->render(&painter, QRectF(0, 0, image.width(), image.height()), source, Qt::IgnoreAspectRatio);
    return image;
}

}  // namespace zelk
