#pragma once
// GIF files written through giflib, for the image layer only: one image, no animation.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace zelk::Gif {

// A GIF of one image. A picture of at most 256 colours (every picture read from a GIF) keeps
// exactly its colours; more are reduced to 256 by median cut. Pixels at least half
// transparent become the one transparent colour. Nothing when the picture is larger than
// GIF allows (65,535 pixels a side) or giflib fails.
std::optional<QByteArray> encode(const QImage& image);

}  // namespace zelk::Gif
