#pragma once
// Making a PDF smaller: its photographs re-encoded as JPEG at a level's quality and, where
// they hold more pixels than the level's resolution needs on the largest page that shows
// them, scaled down; then the document written with object streams, its streams compressed
// again and only the objects it still uses. Text and vector content stay as they are.
//
// Images that could change their look are left as they are: masks and stencils, colour-key
// masks, decode arrays, 16-bit and 1-bit samples, indexed, CMYK and other colour spaces
// than grey and RGB (ICC-based ones of 1 or 3 components keep their profile), JPEG 2000,
// JBIG2 and fax encodings, and flat-coloured pictures (drawings, screenshots) that JPEG
// would blur. An image with a soft mask is re-encoded and keeps its mask.
//
// The work comes in three steps so that the caller can run the middle one on several
// threads: plan() reads the images out of the document, ImageJob::run() touches nothing but
// its own bytes, and apply() puts the results back and writes the document.

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::PdfCompress {

struct Level {
    // Pixels an inch that the images keep at least, on the largest page that shows them.
    double dpi;
    // JPEG quality, 0...1.
    double quality;
};

// The three levels, here and nowhere else. Light keeps print resolution and a quality at
// which JPEG artefacts stay invisible; standard keeps screen-and-office-printer resolution;
// strong keeps what a screen shows at full page size.
inline constexpr Level kLight{300, 0.80};
inline constexpr Level kStandard{150, 0.55};
inline constexpr Level kStrong{100, 0.45};

struct ImageJob {
    // Which image of the document (its object number and generation).
    int object = 0;
    int generation = 0;
    QByteArray stored;
    // The JPEG bytes as stored, or the samples read out of a Flate stream; its size as
    // stored.
    qsizetype storedSize = 0;
    bool jpeg = false;
    int width = 0, height = 0, components = 0;
    // The size to encode at.
    int targetWidth = 0, targetHeight = 0;
    double quality = 0;

    // The new JPEG bytes, when they are smaller than `stored` and the image is a photograph;
    // otherwise nothing.
    std::optional<QByteArray> run() const;
};

struct Plan {
    std::vector<ImageJob> jobs;
};

// The images worth re-encoding; nothing is changed yet. Empty for a locked document.
Plan plan(PdfDocument& document, const Level& level);

// The document with the results put in (results[i] belongs to plan.jobs[i]), written small;
// empty when it cannot be written.
QByteArray apply(PdfDocument& document, const Plan& plan, const std::vector<std::optional<QByteArray>>& results);

}  // namespace zelk::PdfCompress
