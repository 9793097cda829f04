#pragma once
// Pictures for tests: a plain picture of one colour and the bytes Qt writes for a picture in
// a given format. Header-only so that every module's tests can use it.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace zelk::testpictures {

// width × height pixels of `color`, opaque unless the format keeps alpha.
inline QImage filled(int width, int height, const QColor& color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

// The picture as Qt writes it in `format` ("PNG", "JPEG", "TIFF", "BMP", ...) at `quality`
// (-1: the writer's own).
inline QByteArray encoded(const QImage& image, const char* format = "PNG", int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG of the picture whose Exif block gives `orientation` (1 to 8) as the way to show it.
inline QByteArray jpegWithOrientation(const QImage& image, int orientation) {
    const QByteArray jpeg = encoded(image, "JPEG");
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00", 19);
    tiff.append(static_cast<char>(orientation));                     // Orientation, SHORT, 1 value
    tiff.append("\x00\x00\x00\x00\x00\x00", 6);                 // padding, no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(static_cast<char>((payload.size() + 2) >> 8));
    app1.append(static_cast<char>((payload.size() + 2) & 0xFF));
    return jpeg.left(2) + app1 + payload + jpeg.mid(2);
}

}  // namespace zelk::testpictures
