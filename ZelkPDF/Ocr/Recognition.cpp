// Page pictures for the recogniser and the lines it gives back.
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>

namespace zelk::PDFOCR {

namespace {

// Blanks of every kind and tabs; line breaks are not trimmed.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Text of nothing but blanks comes out empty, and recognize drops such lines.
QString trimmedOfBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

}  // namespace

// Sides count by their absolute value and as at least one point. At scale 2 a page of 595 by 842
// points gives 1190 by 1684 pixels; nothing is returned when a side rounds to zero or the area
// exceeds kMaxRenderPixels.
std::optional<Size> renderSize(const PdfPage& page, double scale) {
    const Size shown = page.displaySize();
    const double w = std::max(std::abs(shown.width), 1.0);
    const double h = std::max(std::abs(shown.height), 1.0);
    const std::int64_t pw = SafeInt::round(w * scale, 0, kMaxRenderSide);
    const std::int64_t ph = SafeInt::round(h * scale, 0, kMaxRenderSide);
    if (pw < 1 || ph < 1 || pw * ph > kMaxRenderPixels) return std::nullopt;
    return Size{static_cast<double>(pw), static_cast<double>(ph)};
}

std::optional<QImage> render(const PdfPage& page, double scale) {
    // Asked before drawing, so an oversized page is refused before its picture takes memory.
    if (!renderSize(page, scale)) return std::nullopt;
    const double dpi = scale * 72.0;
    std::optional<QImage> picture = page.render(dpi);
    if (!picture || picture->isNull()) return std::nullopt;
    QImage grey = picture->convertToFormat(QImage::Format_Grayscale8);
    // Lets go of the colour picture early; only the grey one is needed from here on.
    picture.reset();
    if (grey.isNull()) return std::nullopt;
    // An inch is 0.0254 metres: scale 2 is 144 dpi, or 5669 dots per metre.
    const int dotsPerMeter = static_cast<int>(SafeInt::round(dpi / 0.0254, 1, 1'000'000));
    grey.setDotsPerMeterX(dotsPerMeter);
    grey.setDotsPerMeterY(dotsPerMeter);
    return grey;
}

// Keeps the requested tags, in their order, rather than the supported ones they matched: en-US
// stays en-US when only en-GB is supported.
std::vector<QString> chooseLanguages(const std::vector<QString>& requested, const std::vector<QString>& supported) {
    std::vector<QString> chosen;
    for (const QString& tag : requested) {
        if (std::find(supported.begin(), supported.end(), tag) != supported.end()) {
            chosen.push_back(tag);
            continue;
        }
        const QString prefix = tag.left(2);
        // Every string starts with an empty prefix, so an empty tag would otherwise match any
        // supported language.
        if (prefix.isEmpty()) continue;
        if (std::any_of(supported.begin(), supported.end(), [&](const QString& s) { return s.startsWith(prefix); }))
            chosen.push_back(tag);
    }
    return chosen;
}

QString withoutCJKBlanks(const QString& text) {
    // Works on whole code points, so that a CJK character outside the basic plane is one neighbour
    // and not half a surrogate pair.
    const QList<uint> scalars = text.toUcs4();
    QList<uint> kept;
    kept.reserve(scalars.size());
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        // Neighbours are taken from the original text: a single blank between two CJK characters
        // goes, while one beside a Latin letter stays, as do two blanks in a row.
        if (scalars[i] == 0x20 && i > 0 && i + 1 < scalars.size() && CharClass::isCJK(scalars[i - 1]) &&
            CharClass::isCJK(scalars[i + 1]))
            continue;
        kept.push_back(scalars[i]);
    }
    if (kept.size() == scalars.size()) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

std::optional<std::vector<OCRLine>> recognize(TextRecognizer& recognizer, const QImage& image,
                                              const std::function<bool()>& cancelled) {
    const std::optional<std::vector<RecognizedLine>> found = recognizer.recognize(image, cancelled);
    if (!found) return std::nullopt;
    const double height = image.height();
    std::vector<OCRLine> lines;
    for (const RecognizedLine& line : *found) {
        QString text = withoutCJKBlanks(trimmedOfBlanks(line.text));
        if (text.isEmpty()) continue;
        const Rect box = line.box.standardized();
        // The limit is a share of the picture's height, so it holds at any render scale.
        if (box.height() < kMinTextHeight * height) continue;
        // Flips the engine's y-down box: in a picture 100 high, a box from 10 to 30 below the top
        // gets its lower edge at 70. The angle 270 stands for text running down.
        lines.push_back({std::move(text), Rect(box.minX(), height - box.maxY(), box.width(), box.height()),
                         std::clamp(line.confidence, 0.0f, 1.0f), line.vertical ? 270 : 0});
    }
    return lines;
}

std::vector<DisplayLine> displayLines(const std::vector<OCRLine>& lines, Size imageSize, Size pageSize) {
    std::vector<DisplayLine> out;
    // Keeps the divisions below from a zero size.
    if (imageSize.width <= 0 || imageSize.height <= 0) return out;
    // Each axis scales by itself, and y turns downwards again. From a picture 1000 high to a page
    // 500 high, a box reaching up to 750 starts 125 below the page's top.
    const double sx = pageSize.width / imageSize.width;
    const double sy = pageSize.height / imageSize.height;
    out.reserve(lines.size());
    for (const OCRLine& line : lines) {
        const Rect& box = line.boundingBox;
        out.push_back({line.text,
                       Rect(box.minX() * sx, pageSize.height - box.maxY() * sy, box.width() * sx, box.height() * sy),
                       line.confidence, line.angle});
    }
    return out;
}

}  // namespace zelk::PDFOCR
