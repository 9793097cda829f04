#pragma once
// The eight ways a picture can be turned and mirrored (the EXIF orientations), as one
// small group: composing two of them gives another, so a file's stored orientation and a
// user's rotation become a single step on the stored pixels.

#include <QImage>

namespace zelk {

class Orientation {
public:
    // EXIF values 1...8: what a viewer does to the stored pixels to show them upright.
    static Orientation fromExif(int value);
    static Orientation identity() { return Orientation(1); }
    static Orientation rotateRight() { return Orientation(6); }
    static Orientation rotateLeft() { return Orientation(8); }
    static Orientation flipHorizontal() { return Orientation(2); }
    static Orientation flipVertical() { return Orientation(4); }

    int exifValue() const { return value_; }
    bool isIdentity() const { return value_ == 1; }
    // Width and height trade places.
    bool swapsSides() const { return value_ >= 5; }

    // This step, then `next`.
    Orientation then(Orientation next) const;

    // The pixels after this step; exact (no resampling).
    QImage apply(const QImage& image) const;

    bool operator==(const Orientation&) const = default;

private:
    explicit Orientation(int value) : value_(value) {}
    int value_;
};

}  // namespace zelk
