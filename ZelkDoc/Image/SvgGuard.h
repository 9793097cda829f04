#pragma once
// SVG pictures as Qt may draw them: without anything outside the picture. Qt's SVG reader
// loads the file an <image> names (an absolute path, or a FIFO that blocks it for good), the
// style sheet a processing instruction names, and the pictures of data: URLs, among them SVG
// pictures with references of their own. Before Qt sees an SVG it is parsed here and written
// again without a document type (one that declares anything refuses the picture), without
// processing instructions and without any reference but those to its own elements ("#id")
// and data: URLs of PNG or JPEG pictures within the pixels a document keeps for drawing. No
// state; any thread.

#include <QByteArray>

#include <optional>

namespace zelk::SvgGuard {

// Whether Qt's SVG reader would take the bytes: they begin as an SVG or XML text does, or as
// a gzip stream (a compressed SVG).
bool looksLikeSvg(const QByteArray& data);

// The bytes a picture reader may hand to Qt: anything that is no SVG as it is; an SVG without
// references outside itself; nothing for a compressed SVG, one whose document type declares
// anything, and one that does not parse.
std::optional<QByteArray> readable(const QByteArray& data);

}  // namespace zelk::SvgGuard
