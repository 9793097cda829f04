// Running headers, footers and page numbers: text set apart at the top or bottom edge of
// the pages that recurs, digits aside, on at least half of them; edge lines that are only a
// page number; and a page number standing apart at either end of a page's first or last line.
#include "ZelkPDF/Reconstruction/BlockBuilder.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

namespace zelk {

namespace {

// One line that may be a running header or footer.
struct Candidate {
    // Index into the page's lines.
    std::size_t line = 0;
    // Its block lies within the outer 9 % of the page height.
    bool outer = false;
};

bool isBlank(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

bool allDigits(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            if (c < u'0' || c > u'9') return false;
            continue;
        }
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::category(c) != QChar::Number_DecimalDigit) return false;
    }
    return true;
}

// A page with fewer gaps than this between lines that do not touch takes the document's
// typical gap for its own: a short last page may hold little more than the gaps around its
// header and footer.
constexpr std::size_t kOwnGaps = 5;

// The lines' indices from top to bottom; equal tops keep their index order.
std::vector<std::size_t> topDown(const std::vector<TextLine>& lines) {
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].rect.minY() < lines[b].rect.minY(); });
    return order;
}

// The gaps between lines that follow each other from top to bottom, where they do not touch.
std::vector<double> positiveGaps(const std::vector<TextLine>& lines, const std::vector<std::size_t>& order) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const double gap = lines[order[i + 1]].rect.minY() - lines[order[i]].rect.maxY();
        if (gap > 0) out.push_back(gap);
    }
    return out;
}

// What the candidate search and the removal share over one document.
class HeaderFooterPass {
public:
    HeaderFooterPass(const std::vector<PageAnalysis>& pages, std::shared_ptr<const StyleTable> styles)
        : bodySize_(DocumentAnalyzer::dominantSize(pages)),
          builder_(std::move(styles), DocStats{bodySize_, std::nullopt, false, {}, 1.5, false}) {
        std::vector<double> all;
        for (const PageAnalysis& page : pages) {
            const std::vector<double> gaps = positiveGaps(page.lines, topDown(page.lines));
            all.insert(all.end(), gaps.begin(), gaps.end());
        }
        documentGap_ = Stats::median(all);
    }

    double bodySize() const { return bodySize_; }
    QString text(const TextLine& line) const { return builder_.lineText(line); }

    std::vector<Candidate> candidates(const PageAnalysis& page) const;

private:
    double bodySize_;
    std::optional<double> documentGap_;
    BlockBuilder builder_;
};

std::vector<Candidate> HeaderFooterPass::candidates(const PageAnalysis& page) const {
    const std::vector<TextLine>& lines = page.lines;
    const std::size_t n = lines.size();
    if (n < 2) return {};
    const double height = page.geo.size.height;
    const std::vector<std::size_t> order = topDown(lines);

    std::vector<double> gap(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) gap[i] = lines[order[i + 1]].rect.minY() - lines[order[i]].rect.maxY();
    const std::vector<double> positive = positiveGaps(lines, order);
    const std::optional<double> median =
        positive.size() < kOwnGaps && documentGap_ ? documentGap_ : Stats::median(positive);
    const double typical = median ? std::max(*median, 1.0) : 6.0;
    const std::size_t k = std::min<std::size_t>(3, n - 1);

    // A block set apart from the rest by its gap.
    const auto accepted = [&](std::size_t first, std::size_t last, double blockGap, bool edge) {
        double tallest = 0;
        bool small = true;
        for (std::size_t i = first; i <= last; ++i) {
            tallest = std::max(tallest, lines[order[i]].rect.height());
            if (!(lines[order[i]].size < bodySize_ - 0.4)) small = false;
        }
        return blockGap >= std::max(2 * typical, 0.8 * tallest) || (small && blockGap >= 0.5 * tallest) ||
               (edge && blockGap >= 1.5 * typical);
    };

    std::vector<Candidate> out;
    // Top block: down to the widest of the first k gaps (the topmost on a tie).
    {
        std::size_t b = 0;
        for (std::size_t i = 1; i < k; ++i)
            if (gap[i] > gap[b]) b = i;
        bool inside = true, edge = true;
        for (std::size_t i = 0; i <= b; ++i) {
            if (lines[order[i]].rect.maxY() > 0.2 * height) inside = false;
            if (lines[order[i]].rect.maxY() > 0.09 * height) edge = false;
        }
        if (inside && accepted(0, b, gap[b], edge))
            for (std::size_t i = 0; i <= b; ++i) out.push_back({order[i], edge});
    }
    // Bottom block: up to the widest of the last k gaps (the lowest on a tie).
    {
        std::size_t j = n - 2;
        for (std::size_t step = 1; step < k; ++step)
            if (gap[n - 2 - step] > gap[j]) j = n - 2 - step;
        bool inside = true, edge = true;
        for (std::size_t i = j + 1; i < n; ++i) {
            if (lines[order[i]].rect.minY() < 0.8 * height) inside = false;
            if (lines[order[i]].rect.minY() < 0.91 * height) edge = false;
        }
        if (inside && accepted(j + 1, n - 1, gap[j], edge))
            for (std::size_t i = j + 1; i < n; ++i) out.push_back({order[i], edge});
    }
    // A page number on a line of its own at the top or the bottom.
    const std::pair<std::size_t, double> ends[] = {{order[0], gap[0]}, {order[n - 1], gap[n - 2]}};
    for (const auto& [index, lineGap] : ends) {
        if (std::any_of(out.begin(), out.end(), [index = index](const Candidate& c) { return c.line == index; }))
            continue;
        const TextLine& line = lines[index];
        const bool atEdge = line.rect.maxY() <= 0.2 * height || line.rect.minY() >= 0.8 * height;
        if (atEdge && lineGap >= std::max(0.8 * line.rect.height(), 0.8 * typical) && line.charCount <= 12 &&
            DocumentAnalyzer::isPageNumber(text(line)))
            out.push_back({index, false});
    }
    return out;
}

}  // namespace

const std::vector<QRegularExpression>& DocumentAnalyzer::pageNumberPatterns() {
    static const std::vector<QRegularExpression> patterns = [] {
        const char* const sources[] = {
            "^[-\u2013\u2014\\s]*\\d{1,4}[-\u2013\u2014\\s]*$",
            "^\\d{1,4}\\s*/\\s*\\d{1,4}$",
            "^(?i:page|p\\.)\\s*\\d{1,4}(\\s*(of|/)\\s*\\d{1,4})?$",
            "^[\\(\uff08]?\\s*\\d{1,4}\\s*[\\)\uff09]?$",
            "^\u7b2c?\\s*\\d{1,4}\\s*(\u30da\u30fc\u30b8|\u9801)$",
            "^\\d{1,4}\\s*\u30da\u30fc\u30b8\\s*/\\s*\\d{1,4}$",
            // Small Roman numerals, as front matter is numbered.
            "^[-\u2013\u2014\\s]*(?=[ivxlcdm])"
            "m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})[-\u2013\u2014\\s]*$",
        };
        std::vector<QRegularExpression> compiled;
        for (const char* source : sources) {
            // \d and \s as Unicode defines them, not only their ASCII members.
            QRegularExpression re(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
            if (re.isValid()) compiled.push_back(std::move(re));
        }
        return compiled;
    }();
    return patterns;
}

QString DocumentAnalyzer::pageNumberText(const QString& text) {
    std::u32string scalars = text.toStdU32String();
    std::size_t from = 0, to = scalars.size();
    while (from < to && isBlank(scalars[from])) ++from;
    while (to > from && isBlank(scalars[to - 1])) --to;
    std::u32string out = scalars.substr(from, to - from);
    // Only the full-width forms of ASCII and the ideographic space: katakana and other
    // compatibility forms stay as they are, so that "ページ" still reads as itself.
    for (char32_t& c : out) {
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        else if (c == 0x3000)
            c = U' ';
    }
    return QString::fromStdU32String(out);
}

bool DocumentAnalyzer::isPageNumber(const QString& text) {
    const QString candidate = pageNumberText(text);
    const std::vector<QRegularExpression>& patterns = pageNumberPatterns();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const QRegularExpression& re) { return re.match(candidate).hasMatch(); });
}

QString DocumentAnalyzer::lineKey(const TextLine& line) {
    QString key;
    for (const Segment& segment : line.segments) {
        for (const Glyph& glyph : segment.glyphs) {
            if (allDigits(glyph.text)) {
                if (!key.endsWith(u'#')) key += u'#';
            } else {
                key += glyph.text;
            }
        }
    }
    return key;
}

void DocumentAnalyzer::removeRunningHeadersFooters() {
    const HeaderFooterPass pass(pages, styles);
    const double body = pass.bodySize();

    std::vector<QString> signatures;
    std::vector<std::vector<Candidate>> candidates;
    signatures.reserve(pages.size());
    candidates.reserve(pages.size());
    for (const PageAnalysis& page : pages) {
        QStringList keys;
        for (const TextLine& line : page.lines) keys.push_back(lineKey(line));
        signatures.push_back(keys.join(u'\n'));
        candidates.push_back(pass.candidates(page));
    }

    // The pages on which each candidate text stands at an edge, and at the very edge.
    std::map<QString, std::set<std::size_t>> pagesOfKey, outerPagesOfKey;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const Candidate& c : candidates[p]) {
            const QString key = lineKey(pages[p].lines[c.line]);
            pagesOfKey[key].insert(p);
            if (c.outer) outerPagesOfKey[key].insert(p);
        }
    }
    const auto half = [](std::size_t n) {
        return std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(static_cast<double>(n) * 0.5)));
    };
    const std::size_t threshold = half(pages.size());
    // Facing pages: a header or footer of the left pages only, or of the right pages only, at
    // the very edge of half the pages of its side.
    const auto onOneSide = [&](const std::set<std::size_t>& on) {
        for (const std::size_t side : {std::size_t{0}, std::size_t{1}}) {
            const std::size_t ofSide = (pages.size() + 1 - side) / 2;
            if (std::all_of(on.begin(), on.end(), [side](std::size_t p) { return p % 2 == side; }) &&
                on.size() >= half(ofSide))
                return true;
        }
        return false;
    };

    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<TextLine>& lines = pages[p].lines;
        double pageMax = -std::numeric_limits<double>::infinity();
        for (const TextLine& line : lines) pageMax = std::max(pageMax, line.size);
        std::set<std::size_t> remove;

        for (const Candidate& c : candidates[p]) {
            const TextLine& line = lines[c.line];
            if (line.charCount <= 16 && isPageNumber(pass.text(line))) {
                remove.insert(c.line);
                continue;
            }
            if (pages.size() < 2) continue;
            // Text as large as the largest of its page is never taken for a running title.
            if (line.charCount > 60 || line.size > 1.15 * body || line.size >= pageMax - 0.25) continue;
            const QString key = lineKey(line);
            const auto found = pagesOfKey.find(key);
            if (found == pagesOfKey.end()) continue;
            const auto outer = outerPagesOfKey.find(key);
            if (found->second.size() < threshold &&
                !(c.outer && outer != outerPagesOfKey.end() && onOneSide(outer->second)))
                continue;
            std::set<QString> distinct;
            for (std::size_t q : found->second) distinct.insert(signatures[q]);
            // On pages identical but for their numbers only a block at the very edge goes.
            if (distinct.size() > 1 || c.outer) remove.insert(c.line);
        }

        // Page numbers apart at either end of the first and the last line.
        if (!lines.empty()) {
            const std::vector<std::size_t> order = topDown(lines);
            const double width = pages[p].geo.size.width, height = pages[p].geo.size.height;
            std::vector<std::pair<std::size_t, TextLine>> changed;
            for (const std::size_t index : {order.front(), order.back()}) {
                if (remove.count(index)) continue;
                const TextLine& line = lines[index];
                if (line.segments.size() < 2) continue;
                if (!(line.rect.minY() >= 0.88 * height || line.rect.maxY() <= 0.12 * height)) continue;
                const double s = line.size;
                std::vector<Segment> segs = line.segments;
                bool cut = false;
                const Segment& last = segs.back();
                if (last.rect.minX() >= 0.75 * width && last.rect.minX() - segs[segs.size() - 2].rect.maxX() > 2 * s &&
                    isPageNumber(last.text())) {
                    segs.pop_back();
                    cut = true;
                }
                if (segs.size() >= 2 && segs[0].rect.maxX() <= 0.25 * width &&
                    segs[1].rect.minX() - segs[0].rect.maxX() > 2 * s && isPageNumber(segs[0].text())) {
                    segs.erase(segs.begin());
                    cut = true;
                }
                if (!cut) continue;
                TextLine shorter = line;
                shorter.segments = std::move(segs);
                shorter.computeStats(*styles);
                changed.emplace_back(index, std::move(shorter));
            }
            for (auto& [index, line] : changed) lines[index] = std::move(line);
        }

        if (!remove.empty()) {
            std::vector<TextLine> kept;
            kept.reserve(lines.size() - remove.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (!remove.count(i)) kept.push_back(std::move(lines[i]));
            lines = std::move(kept);
        }
    }
}

}  // namespace zelk
