#pragma once
// The bridge between the document model and attributed text (QTextDocument; the vocabulary
// is in ZelkDoc/Attributed/AttributedText.h), in both directions.

#include "ZelkDoc/Model/DocModel.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTextDocument;

namespace zelk::AttributedConverter {

struct Style {
    double bodySize = 12;             // points; every other size is derived from it
    double contentWidth = 0;          // points; limits the width of pictures
    double contentHeight = 0;         // points; pictures are limited to 0.92 of it
    std::optional<QString> fontName;  // wins over the model's body font name
    // Tables of more cells than this are set as several tables one after the other, each of
    // whole rows up to about this many cells, on the same columns, so that a layout can stop
    // between them; 0 keeps every table whole (what an editor needs).
    std::int64_t tableCellsPerPart = 0;

    bool operator==(const Style&) const = default;
};

// What became of the document's pictures (the bounds are in DocLimits).
struct PictureReport {
    // Distinct pictures decoded, and the pixels their stored sizes hold.
    int decoded = 0;
    std::int64_t decodedPixels = 0;
    // The pixels kept for drawing.
    std::int64_t keptPixels = 0;
    // Pictures drawn at less than DocLimits::kPictureDensity, and pictures left out because a
    // bound was reached.
    int reduced = 0;
    int leftOut = 0;

    bool operator==(const PictureReport&) const = default;
};

// Asked at every block of the model and every row of its tables; true stops the conversion.
using Cancelled = std::function<bool()>;

// Never fails: unknown fonts fall back, undecodable pictures and links that are no URL are
// left out. Reads only the model's blocks, body font name and where its sections start
// (kSectionStart). A picture is decoded once for
// all its references of one size, at the size it is drawn. Null only when `cancelled`
// answered true.
std::unique_ptr<QTextDocument> attributedString(const DocModel& model, const Style& style,
                                                PictureReport* pictures = nullptr, const Cancelled& cancelled = {});

// The way back: blocks inferred from block and character formats, reading back what
// attributedString() writes and what the rich-text readers build. Never fails; an empty
// text gives no blocks and body size 12. The title is passed through.
DocModel model(const QTextDocument& text, const std::optional<QString>& title);

// The font of that name, else of that family, else the Japanese sans, else the system font.
QFont baseFont(double size, const std::optional<QString>& name);

}  // namespace zelk::AttributedConverter
