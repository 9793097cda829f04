#pragma once
// The bridge between the document model and attributed text (QTextDocument; the vocabulary
// is in ZelkDoc/Attributed/AttributedText.h), in both directions.

#include "ZelkDoc/Model/DocModel.h"

#include <QFont>
#include <QString>

#include <memory>
#include <optional>

class QTextDocument;

namespace zelk::AttributedConverter {

struct Style {
    double bodySize = 12;             // points; every other size is derived from it
    double contentWidth = 0;          // points; limits the width of pictures
    double contentHeight = 0;         // points; pictures are limited to 0.92 of it
    std::optional<QString> fontName;  // wins over the model's body font name

    bool operator==(const Style&) const = default;
};

// Never fails: unknown fonts fall back, undecodable pictures and links that are no URL are
// left out. Reads only the model's blocks and body font name.
std::unique_ptr<QTextDocument> attributedString(const DocModel& model, const Style& style);

// The way back: blocks inferred from block and character formats, reading back what
// attributedString() writes and what the rich-text readers build. Never fails; an empty
// text gives no blocks and body size 12. The title is passed through.
DocModel model(const QTextDocument& text, const std::optional<QString>& title);

// The font of that name, else of that family, else the Japanese sans, else the system font.
QFont baseFont(double size, const std::optional<QString>& name);

}  // namespace zelk::AttributedConverter
