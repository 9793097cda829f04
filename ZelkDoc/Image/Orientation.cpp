#include "ZelkDoc/Image/Orientation.h"

#include <QTransform>

#include <array>

namespace zelk {

namespace {

// Each orientation as a 2x2 matrix on centred pixel coordinates, y pointing down.
using Matrix = std::array<int, 4>;  // a b / c d: (x, y) -> (a x + b y, c x + d y)

constexpr std::array<Matrix, 8> kMatrices = {{
    {1, 0, 0, 1},    // 1 as stored
    {-1, 0, 0, 1},   // 2 mirrored left to right
    {-1, 0, 0, -1},  // 3 half turn
    {1, 0, 0, -1},   // 4 mirrored top to bottom
    {0, 1, 1, 0},    // 5 transposed
    {0, -1, 1, 0},   // 6 quarter turn clockwise
    {0, -1, -1, 0},  // 7 transversed
    {0, 1, -1, 0},   // 8 quarter turn anticlockwise
}};

Matrix times(const Matrix& m, const Matrix& n) {  // m after n
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3]};
}

QImage quarterTurn(const QImage& image) { return image.transformed(QTransform().rotate(90)); }

}  // namespace

Orientation Orientation::fromExif(int value) { return Orientation(value >= 1 && value <= 8 ? value : 1); }

Orientation Orientation::then(Orientation next) const {
    const Matrix product =
        times(kMatrices[static_cast<std::size_t>(next.value_ - 1)], kMatrices[static_cast<std::size_t>(value_ - 1)]);
    for (std::size_t i = 0; i < kMatrices.size(); ++i)
        if (kMatrices[i] == product) return Orientation(static_cast<int>(i) + 1);
    return identity();  // unreachable: the eight form a group
}

QImage Orientation::apply(const QImage& image) const {
    switch (value_) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.mirrored(true, true);
        case 4:
            return image.mirrored(false, true);
        case 5:
            return quarterTurn(image).mirrored(true, false);
        case 6:
            return quarterTurn(image);
        case 7:
            return quarterTurn(image).mirrored(false, true);
        case 8:
            return image.transformed(QTransform().rotate(270));
        default:
            return image;
    }
}

}  // namespace zelk
