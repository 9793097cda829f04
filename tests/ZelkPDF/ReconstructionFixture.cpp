/*
 * Turns reconstructed lines and flows into short strings that a test can compare whole. A flow's
 * lines go through label, which strips their padding, whereas lineText keeps the text as it is.
 */
#include "ReconstructionFixture.h"

#include "ZelkPlatform/Text/Graphemes.h"

namespace zelk::test {

QStringList TextFixture::characters(const QString& text) { return graphemes(text); }

QString lineText(const TextLine& line) {
    QStringList parts;
    for (const Segment& s : line.segments) parts.push_back(s.text());
    return parts.join(u'|');
}

namespace {

QString label(const TextLine& line) {
    QStringList parts;
    for (const Segment& s : line.segments) {
        // Chopping stops at one character, so a segment of nothing but "xxx" still shows as "x"; a
        // label that itself ends in x loses that letter too.
        QString text = s.text();
        while (text.size() > 1 && text.endsWith(u'x')) text.chop(1);
        parts.push_back(text);
    }
    return parts.join(u'|');
}

}  // namespace

QStringList dump(const std::vector<FlowItem>& items) {
    QStringList out;
    for (const FlowItem& item : items) {
        if (const TextLine* l = item.as<TextLine>()) {
            out.push_back(label(*l));
        } else if (const TableGrid* t = item.as<TableGrid>()) {
            std::size_t cols = 0;
            // Rows may differ in length, so the longest gives the column count; a table without
            // rows reads "table 0x0".
            for (const auto& row : t->rows) cols = std::max(cols, row.size());
            out.push_back(QStringLiteral("table %1x%2").arg(t->rows.size()).arg(cols));
        } else if (item.as<ImageAtom>()) {
            out.push_back(QStringLiteral("image"));
        } else if (const FlowItem::PageStart* p = item.as<FlowItem::PageStart>()) {
            out.push_back(QStringLiteral("page %1").arg(p->index));
        }
    }
    return out;
}

}  // namespace zelk::test
