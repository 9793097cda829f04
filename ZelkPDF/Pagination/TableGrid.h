#pragma once
// The lines around the cells of the tables that ask for them with AttributedText::kTableGrid,
// taken from the finished layout once and drawn page by page in one pass each. Qt draws no
// borders for these tables: its collapsed borders look up the neighbouring cells of every
// edge at every layout and every paint, which made tables the cost of a long document.

#include <QColor>
#include <QRectF>

#include <functional>
#include <vector>

class QPainter;
class QTextDocument;

namespace zelk::PDFRenderer {

class TableGrids {
public:
    // The document must be laid out on pages `pageHeight` high (in its own units) and stay
    // unchanged while drawn.
    // `cancelled`, when given, is asked every few hundred rows; once it answers true the
    // grids stop there and cancelled() says so.
    TableGrids(const QTextDocument& doc, double pageHeight, const std::function<bool()>& cancelled = {});

    // The lines of every grid row that meets the clip's vertical range, in the document's
    // coordinates; where a row runs over the clip's top or bottom, it is closed there. Lines
    // to `pixelsPerPoint` device pixels a point.
    void draw(QPainter& painter, const QRectF& clip, double pixelsPerPoint) const;

    bool empty() const { return grids_.empty(); }
    bool cancelled() const { return cancelled_; }

private:
    struct Row {
        double top = 0;
        double bottom = 0;
        std::vector<double> lefts;         // the left edge of each cell of the row
        std::vector<std::size_t> through;  // the cells of `lefts` that come down from a row above
        bool ends = true;                  // some cell ends in the row
        bool goesOn = false;               // the first row of a part, going on from the part before
    };
    struct Grid {
        double left = 0;
        double right = 0;
        double width = 0;  // points
        QColor color;
        std::vector<Row> rows;
        bool openBelow = false;  // the last row goes on in the next table (kTableContinues)
    };
    std::vector<Grid> grids_;
    bool cancelled_ = false;
};

}  // namespace zelk::PDFRenderer
