#pragma once
// User-perceived characters (grapheme clusters): what the system counts, escapes and cuts
// as one character.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelk {

// A UTF-16 unit that is a cluster of its own whatever stands around it: printable Latin,
// Greek and the other letters below the combining marks, and the CJK symbols, kana and
// ideographs but the combining tone marks and sound marks among them.
inline bool standsAlone(char16_t c) {
    return (c >= 0x20 && c < 0x300) || (c >= 0x3000 && c < 0x302A) || (c > 0x302F && c < 0x3099) ||
           (c > 0x309A && c <= 0x9FFF);
}

// Calls f(cluster, start, end) for each grapheme cluster of the text, in order.
template <class F>
void forEachGrapheme(const QString& text, F&& f) {
    // Most texts need no boundary finder: every unit stands alone.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return standsAlone(c.unicode()); })) {
        for (qsizetype i = 0; i < text.size(); ++i) f(QStringView(text).sliced(i, 1), i, i + 1);
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0 || end <= start) end = text.size();
        f(QStringView(text).sliced(start, end - start), start, end);
        start = end;
    }
}

inline qsizetype graphemeCount(const QString& text) {
    qsizetype count = 0;
    forEachGrapheme(text, [&](QStringView, qsizetype, qsizetype) { ++count; });
    return count;
}

inline QStringList graphemes(const QString& text) {
    QStringList out;
    forEachGrapheme(text, [&](QStringView cluster, qsizetype, qsizetype) { out.push_back(cluster.toString()); });
    return out;
}

}  // namespace zelk
