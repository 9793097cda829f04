#pragma once
// PDF pages made from image files, for combining images (and PDFs) into one PDF.

#include "ZelkPlatform/Base/Geometry.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace zelk::PDFPageFactory {

// The page size for an image of `pixelWidth` x `pixelHeight`: the long side is half the
// image's longer pixel side, clamped to 420...842 points; the other side in proportion; each
// side at least 1 point.
Size pageSize(double pixelWidth, double pixelHeight);

// A page showing the whole image at the file, as the only page of a new document (the page
// belongs to no other document; copy it where it is wanted). The image's orientation is
// applied; the page's media box is pageSize() at the origin; opaque pictures are stored as
// JPEG at quality 0.9, pictures with transparency as lossless RGB with a soft mask. Nothing
// when the file cannot be read or decoded, or declares more than the pixel guard allows.
std::unique_ptr<PdfDocument> page(const QString& imagePath);

// The same for an image already decoded and oriented.
std::unique_ptr<PdfDocument> page(const QImage& image);

// The image file's first picture as shown (its orientation applied). Throws ImageError when
// the bytes are no image the readers know, declare no size or more pixels than the guard
// allows (nothing is decoded then), or cannot be decoded.
QImage loadUpright(const QByteArray& bytes);

// Every page of a TIFF as shown, the first as loadUpright() gives it; for any other file
// (the frames of an animation are no pages) its first picture alone. Each page passes the
// pixel guard before it is decoded; throws ImageError as loadUpright() does.
std::vector<QImage> loadUprightPages(const QByteArray& bytes);

}  // namespace zelk::PDFPageFactory
