#pragma once
// Slide decks of pictures as new PowerPoint packages: one picture a slide, fitted into the
// slide and centred, optionally with speaker notes. One master with a blank layout, a notes
// master and a theme of fixed content carry the slides. Built in memory, written in one step.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::PptxWriter {

struct SlideEMU {
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    bool operator==(const SlideEMU&) const = default;
};

// The slide size in EMU for a size in points: the shorter side grown to at least one inch,
// then the longer side shrunk to at most 56 inches, each side finally held within one to 56
// inches. A side that is not positive and finite gives the 16:9 default of 13.333 x 7.5 in.
SlideEMU slideEMU(const Size& points);

// The whole package. Of each picture only its bytes and alternative text are used: PNG and
// JPEG stay as they are, anything else decodable becomes PNG, and a slide whose picture
// cannot be used is written without one. Entry i of `notes` belongs to slide i; blank or
// missing entries give no notes. Throws OfficeError::invalidArgument without slides, and
// what the ZIP writer throws (tooLarge).
QByteArray data(const std::vector<DocImage>& slides, const Size& slideSize, const std::vector<QString>& notes,
                const std::optional<QString>& title);

}  // namespace zelk::PptxWriter
