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

}  // namespace zelk::testpictures
