#pragma once
// The subject of a picture cut out from its background: GrabCut on a small working copy
// (GrabCut's time grows fast with the pixel count), the mask scaled up to the full size
// and feathered, then used as the picture's alpha.

#include <QImage>

namespace zelk::SubjectMask {

enum class Outcome { cutOut, noSubject, failed };

struct Result {
    Outcome outcome = Outcome::failed;
    // The picture with the background transparent (straight alpha), for `cutOut`.
    QImage image;
};

// The long edge of the copy that GrabCut works on.
inline constexpr int kWorkingLongEdge = 640;

// `image` as shown (orientation applied). `noSubject` when the mask is empty or takes the
// whole frame; `failed` when GrabCut itself fails or memory runs out.
Result cutOut(const QImage& image);

}  // namespace zelk::SubjectMask
