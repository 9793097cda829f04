#pragma once
// Shrinking (or scaling) a bitmap with a Lanczos-3 filter, row by row: the working memory
// is a few rows, not a second copy of the picture. Premultiplied alpha keeps edges clean.

#include <QImage>

namespace zelk::Resample {

// The image at width × height (each at least 1), in a format of the same depth: 8-bit
// pictures stay 8-bit, 16-bit ones 16-bit, greyscale stays greyscale; the colour space is
// kept. A null image when the size is not positive or memory runs out. Large pictures are
// made in bands of rows on several threads (`threads`: 0 as many as the size earns, up to the
// processors; otherwise at most that many), with the same samples as on one.
QImage lanczos(const QImage& image, int width, int height, int threads = 0);

}  // namespace zelk::Resample
