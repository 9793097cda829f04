#pragma once
// Attributed text (QTextDocument) paginated into a PDF held in memory, with a new page at
// every paragraph that carries the page-break key. No state between calls; any thread.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTextDocument;

namespace zelk::PDFRenderer {

struct PageSetup {
    Size size;           // the media box, in points
    DocInsets margins;  // of the text area from the page edges

    Size contentSize() const {
        return {size.width - margins.left - margins.right, size.height - margins.top - margins.bottom};
    }

    bool operator==(const PageSetup&) const = default;
};

// A piece of text between page breaks, as character positions of the document.
struct Piece {
    int start = 0;
    int length = 0;

    bool operator==(const Piece&) const = default;
};

// Pages one piece may fill; what would follow is left out and reported.
inline constexpr std::int64_t kMaxPagesPerPiece = 5001;

// What a rendering did, for callers that tell the user about it.
struct Report {
    std::int64_t pageCount = 0;
    // Some text was left out because a piece reached kMaxPagesPerPiece.
    bool truncated = false;
    // The cancellation predicate answered true while the text was laid out or between two
    // pages: no bytes were made.
    bool cancelled = false;

    bool operator==(const Report&) const = default;
};

// Asked while the text is laid out (between stretches of top-level blocks; a table is one)
// and between pages; true stops the rendering.
using Cancelled = std::function<bool()>;

// The pieces between page breaks; empty pieces are dropped, so an empty text has none.
std::vector<Piece> split(const QTextDocument& text);

// The page of a model: its own size when both sides exceed 100 points, else A4; its own
// margins when none is below 0 and they leave a text area of an inch each way, else 62
// points at top and bottom and 60 at the sides.
PageSetup defaultSetup(const DocModel& model);

// Empty bytes when the PDF cannot be written or the rendering was cancelled (the report then
// says so); never fails otherwise. The footer "n / total" is drawn only when asked for and
// the document has more than one page.
QByteArray pdfData(const QTextDocument& text, const PageSetup& setup, const std::optional<QString>& title,
                   bool pageNumbers, Report* report = nullptr, const Cancelled& cancelled = {});

// The model rendered through AttributedConverter on the given page, or its default page,
// with the paragraphs' own spacing and the cells' own padding.
QByteArray pdfData(const DocModel& model, const std::optional<PageSetup>& setup, bool pageNumbers,
                   Report* report = nullptr, const Cancelled& cancelled = {});

namespace detail {
// Seconds spent in each stage of one rendering, for the benchmarks.
struct StageTimes {
    double layout = 0;  // page breaks set and the document laid out on the page
    double draw = 0;    // the pages drawn into Qt's PDF
    double fixup = 0;   // the qpdf pass over it
};

// The text form with another page cap, so that the cap can be tried on a few pages, and
// with the time of each stage when asked for.
QByteArray pdfData(const QTextDocument& text, const PageSetup& setup, const std::optional<QString>& title,
                   bool pageNumbers, Report* report, std::int64_t maxPagesPerPiece, const Cancelled& cancelled = {},
                   StageTimes* times = nullptr);
}  // namespace detail

}  // namespace zelk::PDFRenderer
