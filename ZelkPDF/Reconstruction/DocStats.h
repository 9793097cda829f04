#pragma once
// The document measured as a whole before blocks are built: the size and font of its body
// text, whether the body is monospaced, and how far apart the lines of one paragraph are.

#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zelk {

struct DocStats {
    // The size carrying the most characters; the smaller size on a tie.
    double bodySize = 10.5;
    // The font carrying the most characters among lines of about body size.
    std::optional<QString> bodyFont;
    // More than 60 % of all characters lie on monospaced lines.
    bool bodyMono = false;
    // Per line size (half points, as lines carry them), the usual distance between the
    // centres of consecutive lines of one paragraph; only sizes measured three times or more.
    std::map<double, double> pitch;
    // The usual line distance relative to the size, within 1.1 ... 2.8.
    double pitchRatio = 1.5;
    // The document is a slide deck; set by whoever builds blocks from it.
    bool slides = false;

    // Measured over the lines of the flows in reading order; the style table is not read.
    static DocStats compute(const std::vector<Flow>& flows, const StyleTable& styles);

    bool operator==(const DocStats&) const = default;
};

}  // namespace zelk
