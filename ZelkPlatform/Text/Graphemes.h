#pragma once
// User-perceived characters (grapheme clusters): what the system counts, escapes and cuts
// as one character.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace zelk {

// Calls f(cluster, start, end) for each grapheme cluster of the text, in order.
template <class F>
void forEachGrapheme(const QString& text, F&& f) {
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
