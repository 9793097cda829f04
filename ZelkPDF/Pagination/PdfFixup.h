#pragma once
// The pass over PDFs that we drew with QPdfWriter: exact document information, exact page
// sizes, and text maps (ToUnicode) that give back the text we drew. Qt maps a glyph that
// several characters share to the lowest of them (見 extracts as the Kangxi radical U+2F92,
// the blank as a tab) and leaves out characters outside the Basic Multilingual Plane; the
// pass rewrites each font's map from the text recorded while drawing, and sends the
// remaining radicals to their unified ideographs (NFKC).

#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QPaintDevice>
#include <QPainter>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::PdfFixup {

// One text item as the PDF engine received it: its characters and, glyph by glyph in the order
// the engine shows them, the characters each glyph stands for. A ligature stands for all of its
// letters ("ffi"); a glyph of a cluster that several glyphs draw together is left empty, as is
// every glyph when the item's glyphs are unknown (its characters are then taken one per glyph).
struct DrawnItem {
    QString text;
    std::vector<QString> glyphs;

    bool operator==(const DrawnItem&) const = default;
};

struct Options {
    // The document information is exactly the creator "Vantrel" and, when given (even
    // empty), the title.
    std::optional<QString> title;
    // The media box of every page, in points. Qt rounds page sizes to whole points; the
    // content is moved so that it keeps its place below the top edge.
    std::optional<Size> pageSize;
    // Page by page, the text items in the order they were drawn (TextRecorder).
    std::vector<std::vector<DrawnItem>> drawnText;
    // Asked every sixteen pages, when given: true stops the pass, which then answers nothing.
    std::function<bool()> cancelled;
};

// The repaired document, or nothing when the bytes are no PDF that qpdf can read or the pass
// was cancelled.
std::optional<QByteArray> apply(const QByteArray& pdf, const Options& options);

// A paint device that keeps the text items painted on it. With a target painter (begun on
// the PDF writer) it passes every call on to it, so that one pass draws and records; without
// one it draws nothing. The items are those the PDF engine receives: QPainter splits text that
// falls back to other fonts into one item per font, and the engine shows each item as one run
// of text in one font. It reports the metrics of the device it was made like.
class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(const QPaintDevice& like, QPainter* target = nullptr);
    ~TextRecorder() override;
    TextRecorder(const TextRecorder&) = delete;
    TextRecorder& operator=(const TextRecorder&) = delete;

    QPaintEngine* paintEngine() const override;
    // The items recorded since the last call.
    std::vector<DrawnItem> takeItems();

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
    int width_ = 0, height_ = 0, widthMM_ = 0, heightMM_ = 0, dpiX_ = 72, dpiY_ = 72;
};

}  // namespace zelk::PdfFixup
