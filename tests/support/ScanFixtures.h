#pragma once
// Pictures of printed text for the text-recognition tests, drawn here like a page that went
// through a scanner: black text in the Japanese sans (which also holds Latin letters) on
// white, at a given resolution. Each line is kept with the box it was drawn in, so tests can
// compare what recognition finds with what is on the page. Header-only; needs a
// QGuiApplication (GUI tests).

#include "ZelkPlatform/Fonts/Fonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <vector>

namespace zelk::testing {

struct ScanLine {
    QString text;
    // Points from the page's left and top edges to the start of the line's baseline box.
    double x = 72;
    double y = 72;
    double pointSize = 14;
};

struct Scan {
    QImage image;
    // The box of each line in pixels of the image (origin top left), in the order given.
    std::vector<QRectF> boxes;
};

// A page of `widthPt` × `heightPt` points at `dpi` with the lines drawn on it.
inline Scan scanOf(const std::vector<ScanLine>& lines, double dpi = 200, double widthPt = 595, double heightPt = 842) {
    const double scale = dpi / 72.0;
    Scan scan;
    scan.image = QImage(static_cast<int>(std::lround(widthPt * scale)), static_cast<int>(std::lround(heightPt * scale)),
                        QImage::Format_RGB32);
    scan.image.fill(Qt::white);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    scan.image.setDotsPerMeterX(dotsPerMeter);
    scan.image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&scan.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    for (const ScanLine& line : lines) {
        QFont font = *Fonts::named(QStringLiteral("HiraginoSans-W3"), 12);
        font.setPixelSize(static_cast<int>(std::lround(line.pointSize * scale)));
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QPointF origin(line.x * scale, line.y * scale + metrics.ascent());
        painter.drawText(origin, line.text);
        scan.boxes.push_back(QRectF(origin.x(), origin.y() - metrics.ascent(), metrics.horizontalAdvance(line.text),
                                    metrics.ascent() + metrics.descent()));
    }
    return scan;
}

// A page written in columns, top to bottom and right to left, as vertical Japanese is: one
// column per string, its characters stacked one em apart, the first column `rightPt`
// points from the left edge. Boxes are the columns.
inline Scan verticalScanOf(const std::vector<QString>& columns, double pointSize = 16, double dpi = 200,
                           double widthPt = 595, double heightPt = 842, double rightPt = 520, double topPt = 72) {
    const double scale = dpi / 72.0;
    Scan scan;
    scan.image = QImage(static_cast<int>(std::lround(widthPt * scale)), static_cast<int>(std::lround(heightPt * scale)),
                        QImage::Format_RGB32);
    scan.image.fill(Qt::white);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    scan.image.setDotsPerMeterX(dotsPerMeter);
    scan.image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&scan.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    QFont font = *Fonts::named(QStringLiteral("HiraginoSans-W3"), 12);
    const double em = pointSize * scale;
    font.setPixelSize(static_cast<int>(std::lround(em)));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    double x = rightPt * scale;
    for (const QString& column : columns) {
        double y = topPt * scale;
        for (const char32_t c : column.toUcs4()) {
            const QString character = QString::fromUcs4(&c, 1);
            // Centred in its em box.
            painter.drawText(QPointF(x + (em - metrics.horizontalAdvance(character)) / 2, y + metrics.ascent()),
                             character);
            y += em * 1.1;
        }
        scan.boxes.push_back(QRectF(x, topPt * scale, em, y - topPt * scale));
        x -= em * 1.8;
    }
    return scan;
}

// Share of the characters of `expected` (blanks left out) that `found` has, matched in order
// as the longest common subsequence: 1.0 when every character was recognised.
inline double characterRecall(const QString& expected, const QString& found) {
    const auto strip = [](const QString& s) {
        std::vector<char32_t> out;
        for (char32_t c : s.toUcs4())
            if (!QChar::isSpace(c)) out.push_back(c);
        return out;
    };
    const std::vector<char32_t> a = strip(expected), b = strip(found);
    if (a.empty()) return 1.0;
    std::vector<std::size_t> row(b.size() + 1, 0), prev(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            row[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
        std::swap(row, prev);
    }
    return static_cast<double>(prev[b.size()]) / static_cast<double>(a.size());
}

}  // namespace zelk::testing
