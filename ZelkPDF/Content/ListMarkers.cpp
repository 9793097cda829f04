#include "ZelkPDF/Content/ListMarkers.h"

#include "ZelkPlatform/Text/Graphemes.h"

#include <QTextBoundaryFinder>

#include <array>
#include <optional>

namespace zelk::ListMarkers {

namespace {

// Numbering search looks at no more than this many UTF-16 code units.
constexpr qsizetype kWindow = 16;

const QString kKatakana = QString::fromUtf8("アイウエオカキクケコサシスセソタチツテトナニヌネノ");
constexpr std::array<const char*, 10> kRoman = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"};

bool isBlank(QStringView cluster) { return cluster == u" " || cluster == u"\u3000" || cluster == u"\t"; }

// The first grapheme cluster, and whether anything but blanks follows it; `blanks` counts the
// blanks (clusters) right after it.
struct Opening {
    QString first;
    int blanks = 0;
    bool textFollows = false;
};

// The opening read from the first `window` code units only; nothing when a cluster it looks
// at reaches the window's end before the text's (the cluster may go on past it). A boundary
// before the window's end depends on nothing after it, so what this finds is exact.
std::optional<Opening> openingWithin(const QString& text, qsizetype window) {
    const bool cut = window < text.size();
    const QString part = cut ? text.left(window) : text;
    Opening out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    qsizetype start = 0;
    qsizetype end = finder.toNextBoundary();
    if (end <= 0) end = part.size();
    if (cut && end >= window) return std::nullopt;
    out.first = part.left(end);
    while (end < part.size()) {
        start = end;
        end = finder.toNextBoundary();
        if (end <= start) end = part.size();
        if (cut && end >= window) return std::nullopt;
        if (!isBlank(QStringView(part).sliced(start, end - start))) {
            out.textFollows = true;
            break;
        }
        ++out.blanks;
    }
    return out;
}

// Lines are long and their opening is short: the clusters of the first units, unless the
// blanks run on past them.
Opening opening(const QString& text) {
    // Below U+0300 no character joins the one before it but LF after CR: while each unit
    // and the one after it are such, every unit is a cluster of its own.
    const qsizetype n = text.size();
    const auto alone = [&](qsizetype i) { return i >= n || (text[i].unicode() < 0x300 && text[i] != u'\r'); };
    if (n > 0 && alone(0) && alone(1)) {
        Opening out;
        out.first = text.left(1);
        qsizetype k = 1;
        while (k < n && alone(k + 1) && (text[k] == u' ' || text[k] == u'\t')) {
            ++out.blanks;
            ++k;
        }
        if (k >= n) return out;
        if (alone(k + 1)) {
            out.textFollows = true;
            return out;
        }
    }
    constexpr qsizetype kOpeningWindow = 32;
    if (text.size() > kOpeningWindow)
        if (std::optional<Opening> out = openingWithin(text, kOpeningWindow)) return *out;
    return *openingWithin(text, text.size());
}

char32_t firstScalar(const QString& s) {
    if (s.isEmpty()) return 0;
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate()) return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

std::optional<int> number(const QString& captured, Kind kind) {
    if (captured.isEmpty() && kind != Kind::arabic && kind != Kind::kanji && kind != Kind::roman) return std::nullopt;
    const char32_t v = firstScalar(captured);
    switch (kind) {
        case Kind::arabic: {
            // Full-width digits become ASCII ones.
            QString half = captured;
            for (QChar& c : half)
                if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) c = QChar(u'0' + (c.unicode() - 0xFF10));
            bool ok = false;
            const int n = half.toInt(&ok, 10);
            return ok ? std::optional<int>(n) : std::nullopt;
        }
        case Kind::circled:
            if (v >= 0x2460 && v <= 0x2473) return static_cast<int>(v - 0x245F);
            if (v >= 0x3251 && v <= 0x325F) return static_cast<int>(v - 0x323C);
            return std::nullopt;
        case Kind::parenDigit:
            return static_cast<int>(v) - 0x2473;
        case Kind::digitStop:
            return static_cast<int>(v) - 0x2487;
        case Kind::kanji:
            return kanjiNumber(captured);
        case Kind::katakana: {
            const qsizetype at = kKatakana.indexOf(captured.left(1));
            if (captured.size() == 0 || at < 0) return std::nullopt;
            return static_cast<int>(at) + 1;
        }
        case Kind::roman: {
            const QString lower = captured.toLower();
            for (std::size_t i = 0; i < kRoman.size(); ++i)
                if (lower == QLatin1String(kRoman[i])) return static_cast<int>(i) + 1;
            return std::nullopt;
        }
        case Kind::latin:
            return static_cast<int>(firstScalar(captured.toLower())) - 0x60;
    }
    return std::nullopt;
}

bool isTrimmedBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

const std::set<QString>& bulletChars() {
    static const std::set<QString> table = [] {
        std::set<QString> s;
        for (const char* c : {"•", "・", "●", "○", "◦", "■", "□", "▪", "▫",  "‣", "◆", "◇", "▶", "►",
                              "▸", "➢",  "➤", "✓", "✔", "★", "☆", "※", "＊", "⚫", "⦿", "◎", "❖", "♦"})
            s.insert(QString::fromUtf8(c));
        return s;
    }();
    return table;
}

const std::set<QString>& dashBullets() {
    static const std::set<QString> table = [] {
        std::set<QString> s;
        for (const char* c : {"-", "–", "—", "*", "−", "‐"}) s.insert(QString::fromUtf8(c));
        return s;
    }();
    return table;
}

const std::vector<std::pair<QRegularExpression, Kind>>& numbered() {
    static const std::vector<std::pair<QRegularExpression, Kind>> table = [] {
        static constexpr std::pair<const char*, Kind> patterns[] = {
            {R"re(^([0-9０-９]{1,3})[\.．](?![0-9０-９])\s*)re", Kind::arabic},
            {R"re(^([0-9０-９]{1,3})[\)）]\s*)re", Kind::arabic},
            {R"re(^[\(（]([0-9０-９]{1,3})[\)）]\s*)re", Kind::arabic},
            {R"re(^([①-⑳㉑-㉟])\s*)re", Kind::circled},
            {R"re(^([⑴-⒇])\s*)re", Kind::parenDigit},
            {R"re(^([⒈-⒛])\s*)re", Kind::digitStop},
            {R"re(^([一二三四五六七八九十]{1,3})[、\.．]\s*)re", Kind::kanji},
            {R"re(^[\(（]([一二三四五六七八九十]{1,3})[\)）]\s*)re", Kind::kanji},
            {R"re(^([アイウエオカキクケコサシスセソタチツテトナニヌネノ])[\.．\)）]\s*)re", Kind::katakana},
            {R"re(^[\(（]([アイウエオカキクケコサシスセソタチツテトナニヌネノ])[\)）]\s*)re", Kind::katakana},
            {R"re(^((?:i|ii|iii|iv|v|vi|vii|viii|ix|x))[\.\)]\s+)re", Kind::roman},
            {R"re(^[\(（]((?:i|ii|iii|iv|v|vi|vii|viii|ix|x))[\)）]\s*)re", Kind::roman},
            {R"re(^([a-z])[\)]\s*)re", Kind::latin},
            {R"re(^([a-zA-Z])\.\s+)re", Kind::latin},
            {R"re(^[\(（]([a-z])[\)）]\s*)re", Kind::latin},
        };
        std::vector<std::pair<QRegularExpression, Kind>> out;
        for (const auto& [pattern, kind] : patterns) {
            QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
            if (!re.isValid()) continue;
            // Compiled now, so that threads only read it later.
            re.optimize();
            out.emplace_back(std::move(re), kind);
        }
        return out;
    }();
    return table;
}

std::optional<int> kanjiNumber(const QString& text) {
    static const QString digits = QString::fromUtf8("一二三四五六七八九");
    int total = 0, pending = 0;
    for (QChar c : text) {
        if (c == QChar(0x5341)) {
            total += 10 * (pending <= 1 ? 1 : pending);
            pending = 0;
        } else if (const qsizetype d = digits.indexOf(c); d >= 0) {
            pending = static_cast<int>(d) + 1;
        } else {
            return std::nullopt;
        }
    }
    return total + pending;
}

namespace {

// Whether a numbered marker may open the text: of the forms above only the Latin and Roman
// ones start with a Latin letter, and they have a full stop or a closing bracket within
// their first five units; the others start with one of a few characters. Most lines of
// prose fail this and spare the expressions.
bool mayOpenNumbered(const QString& text) {
    const char16_t c = text.front().unicode();
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
        // The others open with a digit, a bracket, an enclosed number, a kanji numeral or
        // one of the katakana counted.
        static const QString kanji = QString::fromUtf8("一二三四五六七八九十");
        return (c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19) || c == u'(' || c == 0xFF08 ||
               (c >= 0x2460 && c <= 0x249B) || (c >= 0x3251 && c <= 0x325F) || kanji.contains(QChar(c)) ||
               kKatakana.contains(QChar(c));
    }
    const QStringView head = QStringView(text).left(5);
    return head.contains(u'.') || head.contains(u')');
}

}  // namespace

std::optional<ListMarker> detect(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const Opening open = opening(text);
    if (bulletChars().contains(open.first)) {
        if (!open.textFollows) return std::nullopt;
        return ListMarker{false, std::nullopt, open.blanks + 1};
    }
    if (dashBullets().contains(open.first)) {
        if (open.blanks == 0 || !open.textFollows) return std::nullopt;
        return ListMarker{false, std::nullopt, open.blanks + 1};
    }
    if (!mayOpenNumbered(text)) return std::nullopt;
    const qsizetype n = text.size();
    qsizetype cut = std::min(kWindow, n);
    // Never cut a surrogate pair: the window ends before its lone first half.
    if (cut < n && text[cut - 1].isHighSurrogate()) --cut;
    const QString window = text.left(cut);
    for (const auto& [re, kind] : numbered()) {
        const QRegularExpressionMatch m = re.match(window);
        if (!m.hasMatch() || m.capturedStart(0) != 0) continue;
        if (m.capturedLength(0) >= n) return std::nullopt;
        const QString captured = re.captureCount() >= 1 ? m.captured(1) : QString();
        return ListMarker{true, number(captured, kind), static_cast<int>(graphemeCount(m.captured(0)))};
    }
    return std::nullopt;
}

bool isBareMarker(const QString& text) {
    qsizetype from = 0, to = text.size();
    while (from < to && isTrimmedBlank(text[from])) ++from;
    while (to > from && isTrimmedBlank(text[to - 1])) --to;
    if (from == to) return false;
    const QString t = text.sliced(from, to - from);
    const qsizetype chars = graphemeCount(t);
    if (chars == 1 && (bulletChars().contains(t) || dashBullets().contains(t))) return true;
    const std::optional<ListMarker> marker = detect(t + QStringLiteral(" x"));
    return marker && marker->length >= chars;
}

}  // namespace zelk::ListMarkers
