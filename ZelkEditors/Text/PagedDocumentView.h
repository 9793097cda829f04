#pragma once
// A text shown as a column of printed pages: white sheets of the paper size with a soft
// shadow on a grey ground, the text flowing from sheet to sheet inside the page margins, the
// Word header and footer drawn on every sheet with its page fields filled, and the borders
// of bordered paragraphs. The whole text is one paginated QTextDocument edited in place by
// one text item, so typing on any page reflows the pages after it; the sheets follow the
// text as it grows and shrinks, always at least one.
//
// Geometry, in points of the scene: a gap of 28 above, between and below the pages; every
// page 36 from the left; page n at (36, 28 + n (h + 28)); its text area at
// (36 + left, 28 + n (h + 28) + top), max(w - left - right, 40) wide and
// max(h - top - bottom, 40) high; the scene is w + 72 wide and N (h + 28) + 28 high.
//
// The document's own layout paginates it: its page is h + 28 high, its root frame takes the
// page margins with the gap added below, so the gap between two sheets is part of the
// bottom margin. The layout runs in Qt's units (1/96 inch) and is shown at 0.75.

#include "ZelkEditors/Text/BorderGeometry.h"
#include "ZelkOffice/DocxEdit/DocxEditModel.h"

#include <QGraphicsView>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

class QGraphicsTextItem;
class QTextDocument;

namespace zelk {

class PagedDocumentView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double kGap = 28;
    static constexpr double kLeft = 36;
    static constexpr double kMinimumText = 40;
    static constexpr double kMinimumZoom = 0.5;
    static constexpr double kMaximumZoom = 3.0;

    // `storage` stays the caller's and must outlive the view; the view paginates it (page
    // size, root frame margins, a layout device of 96 dpi) and lays it out before it
    // returns, so the same document is not shown in a QTextEdit at the same time (that one
    // would take the page height away again). Qt's layout breaks pages only where a block's
    // page-break policy asks for it (the Word reader sets it for a form feed that opens or
    // closes a paragraph); a form feed inside a paragraph breaks nothing.
    PagedDocumentView(QTextDocument* storage, QSizeF pageSize, QMarginsF margins,
                      std::optional<DocxHeaderFooter> headerFooter, QWidget* parent = nullptr);
    ~PagedDocumentView() override;

    QTextDocument* storage() const { return storage_; }
    QSizeF pageSize() const { return pageSize_; }
    QMarginsF margins() const { return margins_; }
    QGraphicsTextItem* textItem() const { return text_; }
    int pageCount() const { return pages_; }

    QRectF pageRect(int page) const;
    QRectF textRect(int page) const;
    QSizeF sceneSize() const;

    // What the layout put on a page: the characters (location and length; a paragraph's
    // closing line feed counts with it) and the rectangle its lines use, relative to the
    // page's text area.
    struct PageContent {
        int location = 0;
        int length = 0;
        QRectF used;
    };
    std::vector<PageContent> pageContents() const;

    // The rules of the bordered paragraphs on `page`, in scene points.
    std::vector<BorderGeometry::Rule> borderRules(int page) const;

    // Magnification, 0.5 to 3.0; changes below 0.001 are ignored.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    // The pages [0, count) with the gaps around them at `pixelsPerPoint`, as the window
    // shows them (no cursor, no selection).
    QImage picture(int count, double pixelsPerPoint) const;

    // Told the page count after every change of the sheets.
    std::function<void(int)> onPageCountChange;

signals:
    void pageCountChanged(int count);

private:
    class Sheets;
    friend class Sheets;

    double layoutScale() const;
    int countPages() const;
    void scheduleUpdate();
    void updatePages();
    void drawSheets(QPainter& painter, const QRectF& exposed) const;

    QPointer<QTextDocument> storage_;
    QSizeF pageSize_;
    QMarginsF margins_;
    std::optional<DocxHeaderFooter> headerFooter_;
    QGraphicsScene* scene_;
    Sheets* sheets_;
    QGraphicsTextItem* text_;
    int pages_ = 1;
    double zoom_ = 1.0;
    bool updateQueued_ = false;
};

}  // namespace zelk
