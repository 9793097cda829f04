#pragma once
// HTML and XHTML pages into the model: structure and inline emphasis, no presentation.
// Pictures come from data URIs or from files inside the page's own folder. A page the
// parser cannot take is reduced to its text; the one failure is a page whose tables are
// beyond DocLimits (DocIOError::tooLarge). No state; any thread.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace zelk::HTMLReader {

// Largest picture file that a reader loads.
inline constexpr std::int64_t maxImageFileBytes = 100'000'000;

// `baseFolder` is the folder of the page; without it no picture file is read.
DocModel model(const QByteArray& bytes, const std::optional<QString>& baseFolder);

// Text of a page: the character set named in its first 2,048 bytes when the bytes decode
// with it, else the plain-text decoding.
QString decode(const QByteArray& bytes);

// A leading XML declaration (and the blanks and marks before it) removed.
QString stripXMLDeclaration(const QString& text);

// The canonical path of the regular file of at most maxImageFileBytes that a picture
// reference names inside `baseFolder` (links resolved on both sides), or nothing: other
// schemes, paths leading out of the folder, the folder itself, directories and larger
// files are refused.
std::optional<QString> localImageURL(const QString& reference, const QString& baseFolder);

// The bytes of the file that localImageURL accepts, read through one descriptor opened
// along the canonical path without following any link, so that a link swapped in after
// the check cannot lead the read out of the folder; nothing when any check fails.
std::optional<QByteArray> readLocalImage(const QString& reference, const QString& baseFolder);

// The pixels a page's picture keeps: an A4 page filled at 300 pixels an inch. A larger picture
// is averaged down as it is read (PictureDecoder::decodeToFit) and keeps its display size.
inline constexpr std::int64_t maxPagePicturePixels = 9'000'000;

// A picture as the readers store it: decoded behind the pixel guard, within
// maxPagePicturePixels, re-encoded as JPEG (quality 0.88) when the bitmap has no alpha
// channel and as PNG otherwise, shown at half its stored pixel size in points. Nothing when
// the bytes are refused or do not decode.
std::optional<DocImage> pictureFromBytes(const QByteArray& bytes);

// The pictures of one document: each local file is read (readLocalImage) and made a picture
// (pictureFromBytes) once, however many references name it and however they spell it, and
// so is each data: URL however often it is repeated; every
// reference, data: URLs included, counts against the document's bound on picture data
// (DocLimits::maxPictureBytes), beyond which the document is refused (DocIOError::tooLarge).
class LocalPictures {
public:
    // Without `baseFolder` no file is read.
    explicit LocalPictures(std::optional<QString> baseFolder);
    // The picture of the file a reference names; nothing when it is refused or does not decode.
    std::optional<DocImage> picture(const QString& reference);
    // The picture of a data: URL's bytes.
    std::optional<DocImage> fromData(const QByteArray& bytes);

private:
    std::optional<DocImage> counted(std::optional<DocImage> picture);

    std::optional<QString> baseFolder_;
    std::unordered_map<std::string, std::optional<DocImage>> byPath_;  // by canonical path
    std::map<QByteArray, std::optional<DocImage>> byData_;             // data: URLs, by their bytes
    std::int64_t referencedBytes_ = 0;
};

}  // namespace zelk::HTMLReader
