#pragma once
// What the reconstruction of a PDF into a document passes between its steps: the options
// of one run, the analysed pages, tables as grids, and the items of a page in reading order.
// Geometry is in the analysis space of the page (points of the crop box, origin top left,
// y downwards).

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>
#include <vector>

namespace zelk {

// What one reconstruction does. Every caller states all six; there are no defaults.
struct PDFReconstructionOptions {
    // Drawn images and rendered figures become image items; images repeated across pages go.
    bool includeImages;
    // Scanned or unreadable pages are recognised and take the recognised text.
    bool ocrWhenNeeded;
    bool removeRunningHeadersFooters;
    // Each page after the first starts with a page break.
    bool pageBreaks;
    // Recognition languages as BCP-47 tags, in order of preference.
    QStringList languages;
    // Figures drawn with vector graphics are found and rendered to pictures.
    bool rasterizeVectorFigures;

    PDFReconstructionOptions(bool includeImages, bool ocrWhenNeeded, bool removeRunningHeadersFooters, bool pageBreaks,
                             QStringList languages, bool rasterizeVectorFigures)
        : includeImages(includeImages),
          ocrWhenNeeded(ocrWhenNeeded),
          removeRunningHeadersFooters(removeRunningHeadersFooters),
          pageBreaks(pageBreaks),
          languages(std::move(languages)),
          rasterizeVectorFigures(rasterizeVectorFigures) {}

    bool operator==(const PDFReconstructionOptions&) const = default;
};

// A picture placed in the flow: for a drawn image the visible part of its placement, for a
// figure the figure's rectangle as found.
struct ImageAtom {
    DocImage image;
    Rect rect;

    bool operator==(const ImageAtom&) const = default;
};

// A table as a grid, from drawn rules or from aligned text.
struct TableGrid {
    struct Cell {
        // In the order text extraction gives them.
        std::vector<TextLine> lines;
        // Grid columns covered, at least 1.
        std::int64_t colSpan = 1;
        // Stands for the lower part of a merged cell that began in an earlier row; has no lines.
        bool continuation = false;

        bool operator==(const Cell&) const = default;
    };

    Rect rect;
    // Top to bottom, each row left to right; the spans of a row cover the grid's columns.
    std::vector<std::vector<Cell>> rows;
    // Points, one per grid column.
    std::vector<double> columnWidths;
    // Leading rows that form the header: 0 or 1.
    std::int64_t headerRows = 0;
    // Found from rules and cell borders rather than from aligned text.
    bool ruled = false;

    bool operator==(const TableGrid&) const = default;
};

// One item of a page in reading order.
struct FlowItem {
    struct PageStart {
        std::int64_t index = 0;
        bool operator==(const PageStart&) const = default;
    };

    // The cases in their fixed order; Kind follows the same order.
    using Value = std::variant<TextLine, TableGrid, ImageAtom, PageStart>;
    enum class Kind { line, table, image, pageStart };

    Value value;

    static FlowItem line(TextLine l) { return {std::move(l)}; }
    static FlowItem table(TableGrid t) { return {std::move(t)}; }
    static FlowItem image(ImageAtom a) { return {std::move(a)}; }
    static FlowItem pageStart(std::int64_t index) { return {PageStart{index}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&value);
    }

    bool operator==(const FlowItem&) const = default;
};

using Flow = std::vector<FlowItem>;

// A table or an image standing on the page while the reading order is worked out.
struct Atom {
    Rect rect;
    FlowItem item;

    bool operator==(const Atom&) const = default;
};

// The analysed content of one page.
struct PageAnalysis {
    struct PlacedImage {
        ImageAtom atom;
        // Content hash of the image's encoded bytes.
        std::uint64_t hash = 0;
        bool operator==(const PlacedImage&) const = default;
    };

    // The page's index in the document, from 0; every line's page carries the same number.
    std::int64_t index = 0;
    PageGeometry geo;
    // Lines outside tables and figures, in text-extraction order.
    std::vector<TextLine> lines;
    // Ruled tables, in detection order.
    std::vector<TableGrid> tables;
    // Rendered figures first, then drawn images in drawing order.
    std::vector<PlacedImage> images;
    // The text comes from recognition, not from the text layer.
    bool ocr = false;

    bool operator==(const PageAnalysis&) const = default;
};

}  // namespace zelk
