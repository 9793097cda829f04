#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedBuilder.h"

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Fonts/Fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QtEndian>
#include <QImage>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace zelk::AttributedConverter {

namespace {

using AttributedText::formatLength;

QColor srgb(const DocColor& c) {
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(static_cast<float>(unit(c.r)), static_cast<float>(unit(c.g)), static_cast<float>(unit(c.b)),
                            static_cast<float>(unit(c.a)));
}

QColor white(double level, double alpha) {
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(alpha));
}

// Qt looks for the next break opportunity from the start of every line it fills, across
// the rest of the paragraph: a paragraph of megabytes without one costs time in the square
// of its length (two megabytes of letters took over two minutes). Past this many characters
// without a break opportunity, a line separator ends the line; wrapping would have broken
// that line there or a little earlier anyway.
constexpr qsizetype kMaxUnbrokenCharacters = 1000;

// The runs with a line separator wherever kMaxUnbrokenCharacters pass without a break
// opportunity; the runs themselves when there is none to add.
std::vector<DocRun> withLineBreakOpportunities(const std::vector<DocRun>& runs) {
    QString text;
    for (const DocRun& run : runs) text += run.text;
    if (text.size() <= kMaxUnbrokenCharacters) return runs;

    // Where separators go, as positions in the joined text, in increasing order.
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype last = 0;
    for (qsizetype at = finder.toNextBoundary(); last < text.size(); at = finder.toNextBoundary()) {
        const qsizetype boundary = at < 0 ? text.size() : at;
        while (boundary - last > kMaxUnbrokenCharacters) {
            last += kMaxUnbrokenCharacters;
            // Never between the halves of a surrogate pair.
            if (text[last].isLowSurrogate()) --last;
            cuts.push_back(last);
        }
        last = boundary;
        if (at < 0) break;
    }
    if (cuts.empty()) return runs;

    std::vector<DocRun> out;
    out.reserve(runs.size());
    qsizetype start = 0;
    auto cut = cuts.begin();
    for (const DocRun& run : runs) {
        // A note's mark is drawn as its number: it is never cut.
        if (run.note) {
            while (cut != cuts.end() && *cut < start + run.text.size()) ++cut;
            start += run.text.size();
            out.push_back(run);
            continue;
        }
        DocRun piece = run;
        piece.text.clear();
        qsizetype from = 0;
        for (; cut != cuts.end() && *cut < start + run.text.size(); ++cut) {
            piece.text += QStringView(run.text).sliced(from, *cut - start - from);
            piece.text += QChar(QChar::LineSeparator);
            from = *cut - start;
        }
        piece.text += QStringView(run.text).sliced(from);
        start += run.text.size();
        out.push_back(std::move(piece));
    }
    return out;
}

// A line feed (or a carriage return, or both) inside a paragraph's text is a line break in
// that paragraph, not a new paragraph: Qt would make each of them a block of its own.
QString lineBreaks(const QString& text) {
    if (!text.contains(u'\n') && !text.contains(u'\r')) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out += c == u'\n' || c == u'\r' ? QChar(QChar::LineSeparator) : c;
    }
    return out;
}

// Qt lays a paragraph out as one piece and itemizes it again for every page it draws it on:
// a paragraph of megabytes spread over hundreds of pages costs its whole length on each of
// them. A longer paragraph is set as consecutive blocks that continue one another, each
// ending at the last break opportunity within this many characters (or at this many
// characters when there is none).
constexpr qsizetype kMaxBlockCharacters = 5000;

// Where a style sets tables in parts: the characters of one part (laid out in about a tenth
// of a second in a debug build), a row long enough to be set as several rows, and the
// characters of a cell in each of those.
constexpr std::int64_t kPartCharacters = 100'000;
constexpr std::int64_t kLongRow = 20'000;
constexpr qsizetype kPieceCharacters = 4000;

// The runs split into the pieces of consecutive blocks; one piece for most paragraphs.
std::vector<std::vector<DocRun>> blockPieces(const std::vector<DocRun>& runs) {
    QString text;
    for (const DocRun& run : runs) text += run.text;
    if (text.size() <= kMaxBlockCharacters) return {runs};

    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    qsizetype opportunity = 0;
    for (qsizetype at = finder.toNextBoundary();; at = finder.toNextBoundary()) {
        const qsizetype boundary = at < 0 ? text.size() : at;
        while (boundary - start > kMaxBlockCharacters) {
            qsizetype cut = opportunity > start ? opportunity : start + kMaxBlockCharacters;
            if (cut == start + kMaxBlockCharacters && text[cut].isLowSurrogate()) --cut;
            cuts.push_back(cut);
            start = cut;
        }
        opportunity = boundary;
        if (at < 0) break;
    }

    std::vector<std::vector<DocRun>> pieces(1);
    qsizetype offset = 0;
    auto cut = cuts.begin();
    for (const DocRun& run : runs) {
        // A note's mark is drawn as its number: it ends a piece instead of being cut.
        if (run.note && cut != cuts.end() && *cut > offset && *cut < offset + run.text.size()) {
            while (cut != cuts.end() && *cut < offset + run.text.size()) ++cut;
            pieces.back().push_back(run);
            pieces.emplace_back();
            offset += run.text.size();
            continue;
        }
        qsizetype from = 0;
        for (; cut != cuts.end() && *cut < offset + run.text.size(); ++cut) {
            DocRun part = run;
            part.text = run.text.mid(from, *cut - offset - from);
            pieces.back().push_back(std::move(part));
            pieces.emplace_back();
            from = *cut - offset;
        }
        DocRun rest = run;
        rest.text = run.text.mid(from);
        pieces.back().push_back(std::move(rest));
        offset += run.text.size();
    }
    return pieces;
}

// The characters a font lacks (Japanese in a Latin font) are drawn in the Japanese sans, in
// the run's weight and slant, rather than in whatever font the system finds for each of them:
// it finds a gothic without bold for kanji and a mincho for kana.
QFont withJapaneseFallback(QFont font) {
    static const QString japanese = [] {
        const std::optional<QFont> sans = Fonts::named(QStringLiteral("HiraginoSans-W3"), 12);
        return sans ? sans->family() : QString();
    }();
    if (japanese.isEmpty() || font.family().compare(japanese, Qt::CaseInsensitive) == 0) return font;
    font.setFamilies({font.family(), japanese});
    return font;
}

// A word processor's single line of a font in ems: the ascent, descent and line gap of its
// horizontal header, or its typographic ones when the font asks for those, where Qt takes the
// Windows ascent and descent of some fonts and leaves the gap out (Liberation Serif's lines 4%
// lower than a word processor's). Nothing when the font's tables cannot be read.
std::optional<double> designLineEm(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return std::nullopt;
    const QByteArray head = raw.fontTable("head");
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray os2 = raw.fontTable("OS/2");
    if (head.size() < 20 || hhea.size() < 10) return std::nullopt;
    const auto u16 = [](const QByteArray& table, int at) { return qFromBigEndian<quint16>(table.constData() + at); };
    const auto i16 = [](const QByteArray& table, int at) { return qFromBigEndian<qint16>(table.constData() + at); };
    const double unitsPerEm = u16(head, 18);
    if (unitsPerEm <= 0) return std::nullopt;
    double ascent = i16(hhea, 4);
    double descent = i16(hhea, 6);
    double gap = i16(hhea, 8);
    constexpr quint16 kUseTypoMetrics = 0x80;
    if (os2.size() >= 74 && (u16(os2, 62) & kUseTypoMetrics) != 0) {
        ascent = i16(os2, 68);
        descent = i16(os2, 70);
        gap = i16(os2, 72);
    }
    const double em = (ascent - descent + std::max(gap, 0.0)) / unitsPerEm;
    if (!std::isfinite(em) || em <= 0) return std::nullopt;
    return em;
}

QFont resized(QFont font, double size) {
    font.setPointSizeF(size > 0 ? size : 1);
    return font;
}

Qt::Alignment alignmentOf(DocAlignment a) {
    switch (a) {
        case DocAlignment::left:
            return Qt::AlignLeft;
        case DocAlignment::center:
            return Qt::AlignHCenter;
        case DocAlignment::right:
            return Qt::AlignRight;
        case DocAlignment::justify:
            return Qt::AlignJustify;
    }
    return Qt::AlignLeft;
}

QTextBlockFormat paragraphStyle(Qt::Alignment alignment, double before, double after, double lineHeightMultiple,
                                double headIndent, double firstLineHeadIndent) {
    QTextBlockFormat f;
    f.setAlignment(alignment);
    f.setTopMargin(formatLength(before));
    f.setBottomMargin(formatLength(after));
    f.setLineHeight(lineHeightMultiple * 100.0, QTextBlockFormat::ProportionalHeight);
    f.setLeftMargin(formatLength(headIndent));
    f.setTextIndent(formatLength(firstLineHeadIndent - headIndent));
    return f;
}

// The format with the paragraph's own space above and below and its line height.
QTextBlockFormat withSpacing(QTextBlockFormat f, const DocSpacing& spacing) {
    f.setTopMargin(formatLength(spacing.before));
    f.setBottomMargin(formatLength(spacing.after));
    switch (spacing.lineRule) {
        case DocSpacing::LineRule::multiple:
            f.setLineHeight(spacing.line * 100.0, QTextBlockFormat::ProportionalHeight);
            break;
        case DocSpacing::LineRule::exact:
            f.setLineHeight(formatLength(spacing.line), QTextBlockFormat::FixedHeight);
            break;
        case DocSpacing::LineRule::atLeast:
            f.setLineHeight(formatLength(spacing.line), QTextBlockFormat::MinimumHeight);
            break;
    }
    return f;
}

double headingFactor(std::int64_t level) {
    static constexpr std::array<double, 6> kFactors = {1.9, 1.5, 1.25, 1.1, 1.0, 1.0};
    const std::int64_t index = level <= 1 ? 0 : std::min<std::int64_t>(level - 1, 5);
    return kFactors[static_cast<std::size_t>(index)];
}

class Renderer {
public:
    Renderer(const DocModel& model, const Style& style, const Cancelled& cancelled)
        : model_(model),
          style_(style),
          cancelled_(cancelled),
          doc_(std::make_unique<QTextDocument>()),
          cursor_(doc_.get()) {
        // Built once, never edited by a user: no undo history to keep.
        doc_->setUndoRedoEnabled(false);
        doc_->setDocumentMargin(0);
        B_ = style.bodySize;
        const std::optional<QString> bodyName = style.fontName ? style.fontName : model.bodyFontName;
        base_ = baseFont(B_, bodyName);
        bodyNamed_ = bodyName.has_value();
        doc_->setDefaultFont(base_);
    }

    std::unique_ptr<QTextDocument> run() {
        // One edit for the whole document: outside an edit, every table merge makes Qt rescan
        // the frames of the whole document built so far, and every table end does so once.
        QTextCursor edit(doc_.get());
        edit.beginEditBlock();
        std::size_t section = 0;
        for (std::size_t i = 0; i < model_.blocks.size(); ++i) {
            while (section < model_.pageTexts.size() && model_.pageTexts[section].firstBlock <= i) {
                pendingSection_ = static_cast<int>(section++);
            }
            if (stopped()) break;
            render(model_.blocks[i]);
        }
        closeBox();
        if (!stopped()) notes();
        edit.endEditBlock();
        if (stop_) return nullptr;
        return std::move(doc_);
    }

private:
    // Whether the caller asked to stop; once it has, the answer stays.
    bool stopped() {
        if (!stop_ && cancelled_ && cancelled_()) stop_ = true;
        return stop_;
    }

    void render(const DocBlock& block) {
        const DocBlock::Paragraph* boxed = block.as<DocBlock::Paragraph>();
        const std::optional<DocTextBox> box = boxed ? boxed->paragraph.box : std::nullopt;
        if (boxFrame_ && box != openBox_) closeBox();
        if (box && !boxFrame_) openBox(*box);
        switch (block.kind()) {
            case DocBlock::Kind::heading:
                heading(*block.as<DocBlock::Heading>());
                break;
            case DocBlock::Kind::paragraph: {
                const DocParagraph& p = block.as<DocBlock::Paragraph>()->paragraph;
                QTextBlockFormat format =
                    spaced(paragraphStyle(alignmentOf(p.alignment), 0, 0.65 * B_, 1.4, p.indent, p.indent), p, B_);
                if (!p.tabs.empty()) format.setTabPositions(AttributedBuilder::tabPositions(p.tabs, p.indent));
                if (p.box && p.box->fill) {
                    // The text also stands on the box's colour, for outputs that keep no frames
                    // (RTF): white text for a dark box stays readable there.
                    std::vector<DocRun> runs = p.runs;
                    for (DocRun& run : runs)
                        if (!run.highlight) run.highlight = p.box->fill;
                    append(runs, B_, false, std::nullopt, format);
                    break;
                }
                append(p.runs, B_, false, std::nullopt, format);
                break;
            }
            case DocBlock::Kind::listItem:
                listItem(*block.as<DocListItem>());
                break;
            case DocBlock::Kind::quote: {
                // The platform's secondary label colour: black at half opacity.
                const DocParagraph& p = block.as<DocBlock::Quote>()->paragraph;
                append(p.runs, B_, false, QColor::fromRgbF(0, 0, 0, 0.5f),
                       spaced(paragraphStyle(Qt::AlignLeft, 0, 0.65 * B_, 1.4, 18, 18), p, B_));
                break;
            }
            case DocBlock::Kind::code:
                code(block.as<DocBlock::Code>()->text);
                break;
            case DocBlock::Kind::table:
                table(*block.as<DocTable>());
                break;
            case DocBlock::Kind::image:
                image(*block.as<DocImage>());
                break;
            case DocBlock::Kind::pageBreak:
                pendingPageBreak_ = true;
                break;
            case DocBlock::Kind::horizontalRule:
                rule();
                break;
        }
    }

    // A text box's paragraphs stand in a frame of their own, as wide and as far in as the box,
    // its fill and outline drawn around them.
    void openBox(const DocTextBox& box) {
        // The frame starts after the paragraph at the cursor and keeps the space below it,
        // which Qt leaves out above a frame.
        QTextFrameFormat format = AttributedBuilder::boxFrame(box, style_.contentWidth);
        if (!freshBlock_) format.setTopMargin(cursor_.blockFormat().bottomMargin());
        boxFrame_ = cursor_.insertFrame(format);
        openBox_ = box;
        freshBlock_ = true;
        empty_ = false;
    }

    // Qt keeps a block after the frame, where the text goes on.
    void closeBox() {
        if (!boxFrame_) return;
        cursor_ = QTextCursor(boxFrame_->lastCursorPosition());
        cursor_.movePosition(QTextCursor::NextBlock);
        boxFrame_ = nullptr;
        openBox_.reset();
        freshBlock_ = true;
    }

    // The format with the paragraph's own spacing when the style asks for it and the source gave it.
    QTextBlockFormat spaced(const QTextBlockFormat& format, const DocParagraph& p, double S) {
        if (!style_.sourceSpacing || !p.spacing) return format;
        DocSpacing spacing = *p.spacing;
        if (spacing.lineRule == DocSpacing::LineRule::multiple) {
            // A word processor's single line is the ascent and descent of the line's font at its
            // exact size; Qt's proportional height starts from the font at a whole number of
            // pixels and rounds the line up to one, which adds up to a line in fifteen. The
            // paragraph's lines take that height, for its largest size.
            double size = S;
            for (const DocRun& run : p.runs) {
                if (run.fontSize && std::isfinite(*run.fontSize)) size = std::max(size, *run.fontSize);
            }
            spacing.lineRule = DocSpacing::LineRule::exact;
            spacing.line = std::clamp(spacing.line * singleLine(p) * size, 1.0, 1584.0);
        }
        addsSpace_ = true;
        QTextBlockFormat f = withSpacing(format, spacing);
        if (spacing.widowControl) f.setProperty(AttributedText::kKeepTwoLines, true);
        if (spacing.keepWithNext) f.setProperty(AttributedText::kKeepWithNext, true);
        if (spacing.keepTogether) f.setProperty(AttributedText::kKeepTogether, true);
        return f;
    }

    // The single line of the paragraph's font in ems: its first named run's font or the body
    // font. A paragraph that holds Japanese takes the taller of those, the body font and a word
    // processor's Japanese font, as a word processor's lines of Japanese keep the height of the
    // paragraph's Latin font.
    double singleLine(const DocParagraph& p) {
        std::optional<QString> name;
        bool japanese = false;
        for (const DocRun& run : p.runs) {
            if (!name && run.fontName) name = run.fontName;
            for (const QChar c : run.text) {
                const char16_t u = c.unicode();
                japanese = japanese || (u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) ||
                           (u >= 0xFF61 && u <= 0xFF9F);
            }
        }
        double em = emHeight(name);
        if (japanese) em = std::max({em, emHeight(std::nullopt), kJapaneseLineEm});
        return em;
    }

    // A word processor sets Japanese in the system's Japanese fonts or their IPAex stand-ins,
    // 1.0 to 1.08 em from ascent to descent, where the Noto CJK fonts that draw it here are
    // 1.45 em: a line of Japanese takes the height of those, and a Latin font's line stays as
    // tall as that font's, as in the word processor.
    static constexpr double kJapaneseLineEm = 1.08;

    double emHeight(const std::optional<QString>& name) {
        const QString key = name.value_or(QString());
        if (const auto it = lineShares_.find(key); it != lineShares_.end()) return it->second;
        QFont font = name ? baseFont(B_, name) : base_;
        font.setPixelSize(1000);
        double em = designLineEm(font).value_or(QFontMetricsF(font).height() / 1000.0);
        // A named font that is not installed and stands in as the Japanese sans is a Japanese font.
        if (const std::optional<QFont> sans = Fonts::named(QStringLiteral("HiraginoSans-W3"), 12);
            (name || bodyNamed_) && sans && QFontInfo(font).family() == QFontInfo(*sans).family())
            em = std::min(em, kJapaneseLineEm);
        if (!std::isfinite(em) || em <= 0) em = 1.2;
        em = std::clamp(em, 0.8, 2.0);
        lineShares_.emplace(key, em);
        return em;
    }

    // A word processor puts the space after a paragraph and the space before the next one
    // between them, where Qt keeps only the larger of the two: the paragraph just started takes
    // both above it when the one before it in the same frame has space after it.
    void addSpaceAfterPrevious() {
        const QTextBlock previous = cursor_.block().previous();
        if (!previous.isValid() || QTextCursor(previous).currentFrame() != cursor_.currentFrame()) return;
        QTextBlockFormat f = cursor_.blockFormat();
        const double after = previous.blockFormat().bottomMargin();
        if (after > 0 && f.topMargin() > 0) {
            f.setTopMargin(f.topMargin() + after);
            cursor_.setBlockFormat(f);
        }
    }

    // The block to write the next paragraph into: the document's first block while it is
    // unused, the block Qt leaves after a table, or a new one.
    void startParagraph(const QTextBlockFormat& format, const QTextCharFormat& lineFeed) {
        if (freshBlock_) {
            cursor_.setBlockFormat(format);
            cursor_.setBlockCharFormat(lineFeed);
            freshBlock_ = false;
        } else {
            cursor_.insertBlock(format, lineFeed);
        }
        empty_ = false;
    }

    // The mark goes on the paragraph's first block only: a line feed inside a run makes
    // further blocks, and each marked block starts a page of its own.
    // The section that starts here is marked there too.
    void markPageBreak(const QTextBlock& first) {
        if (!pendingPageBreak_ && !pendingSection_) return;
        QTextCursor at(first);
        QTextBlockFormat f = at.blockFormat();
        if (pendingPageBreak_) f.setProperty(AttributedText::kPageBreak, true);
        if (pendingSection_) f.setProperty(AttributedText::kSectionStart, *pendingSection_);
        at.setBlockFormat(f);
        pendingPageBreak_ = false;
        pendingSection_.reset();
    }

    // The formatting that runFormat reads, as bytes: equal keys give equal formats.
    static QByteArray formatKey(const DocRun& run, double S, bool forceBold,
                                const std::optional<QColor>& defaultColor) {
        QByteArray key;
        const auto add = [&key](const auto& value) {
            key.append(reinterpret_cast<const char*>(&value), static_cast<qsizetype>(sizeof value));
        };
        const auto addText = [&](const std::optional<QString>& text) {
            add(text ? text->size() : qsizetype(-1));
            if (text) key.append(reinterpret_cast<const char*>(text->utf16()), text->size() * 2);
        };
        const auto addColor = [&](const std::optional<DocColor>& c) {
            add(c.has_value());
            if (c) add(std::array<double, 4>{c->r, c->g, c->b, c->a});
        };
        add(std::array<bool, 8>{run.bold || forceBold, run.italic, run.underline, run.strikethrough, run.code,
                                run.note.has_value(), run.fontSize.has_value(), run.kerning});
        add(run.baseline);
        add(run.note.value_or(-1));
        add(run.fontSize.value_or(0));
        add(S);
        addText(run.fontName);
        addText(run.link);
        addColor(run.color);
        addColor(run.highlight);
        add(defaultColor.has_value());
        if (defaultColor) {
            float r = 0, g = 0, b = 0, a = 0;
            defaultColor->getRgbF(&r, &g, &b, &a);
            add(static_cast<int>(defaultColor->spec()));
            add(std::array<float, 4>{r, g, b, a});
        }
        return key;
    }

    // Documents repeat a few formats for thousands of runs: each is made once.
    QTextCharFormat runFormat(const DocRun& run, double S, bool forceBold, const std::optional<QColor>& defaultColor) {
        QByteArray key = formatKey(run, S, forceBold, defaultColor);
        if (const auto it = runFormats_.find(key); it != runFormats_.end()) return it->second;
        QTextCharFormat f = makeRunFormat(run, S, forceBold, defaultColor);
        runFormats_.emplace(std::move(key), f);
        return f;
    }

    QTextCharFormat makeRunFormat(const DocRun& run, double S, bool forceBold,
                                  const std::optional<QColor>& defaultColor) {
        const double s = run.fontSize ? *run.fontSize : S;
        const QFont starting = run.fontName ? baseFont(s, run.fontName) : base_;
        QFont font;
        if (run.code) {
            font = Fonts::named(QStringLiteral("Menlo-Regular"), 0.92 * s).value_or(Fonts::monospacedSystem(0.92 * s));
        } else {
            font = resized(starting, s);
        }
        if (run.bold || forceBold) {
            if (auto bold = Fonts::withBold(font)) font = *bold;
        }
        if (run.italic) {
            // A family without an italic face is slanted by the font engine (the PDF writes
            // the slant into the text matrix): italic text is never shown upright.
            if (auto italic = Fonts::withItalic(font)) {
                font = *italic;
            } else {
                font.setItalic(true);
            }
        }

        QTextCharFormat f;
        f.setFont(withJapaneseFallback(font), QTextCharFormat::FontPropertiesAll);
        if (!run.kerning) f.setFontKerning(false);
        if (run.color) {
            f.setForeground(srgb(*run.color));
        } else if (defaultColor) {
            f.setForeground(*defaultColor);
        }
        if (run.highlight) f.setBackground(srgb(*run.highlight));
        if (run.code) f.setBackground(white(0.5, 0.12));
        if (run.underline) f.setFontUnderline(true);
        if (run.strikethrough) f.setFontStrikeOut(true);
        if (run.note || run.baseline == DocRun::Baseline::superscript)
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        if (run.note) f.setProperty(AttributedText::kNoteMark, noteKey(*run.note));
        if (run.baseline == DocRun::Baseline::subscript) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (run.link && !run.link->isEmpty()) {
            const QUrl url(*run.link, QUrl::StrictMode);
            if (url.isValid()) {
                f.setAnchor(true);
                f.setAnchorHref(*run.link);
            }
        }
        return f;
    }

    void insertRuns(QTextCursor& at, const std::vector<DocRun>& runs, double S, bool forceBold,
                    const std::optional<QColor>& defaultColor) {
        for (const DocRun& run : withLineBreakOpportunities(runs)) {
            if (run.text.isEmpty()) continue;
            // A note's mark is its number, raised.
            const QString text = run.note ? QString::number(*run.note + 1) : lineBreaks(run.text);
            at.insertText(text, runFormat(run, S, forceBold, defaultColor));
        }
    }

    QTextCharFormat lineFeedFormat(double S) {
        const auto key = std::bit_cast<std::uint64_t>(S);
        if (const auto it = lineFeedFormats_.find(key); it != lineFeedFormats_.end()) return it->second;
        QTextCharFormat f;
        f.setFont(resized(base_, S), QTextCharFormat::FontPropertiesAll);
        lineFeedFormats_.emplace(key, f);
        return f;
    }

    void append(const std::vector<DocRun>& runs, double S, bool forceBold, const std::optional<QColor>& defaultColor,
                const QTextBlockFormat& style) {
        const std::vector<std::vector<DocRun>> pieces = blockPieces(runs);
        startParagraph(style, lineFeedFormat(S));
        if (std::exchange(addsSpace_, false)) addSpaceAfterPrevious();
        const QTextBlock first = cursor_.block();
        insertRuns(cursor_, pieces.front(), S, forceBold, defaultColor);
        if (pieces.size() > 1) {
            // The continuations: no space between the pieces, no first-line indent, and
            // neither a heading nor a list item of their own.
            QTextBlockFormat continued = style;
            continued.setTopMargin(0);
            continued.setTextIndent(0);
            continued.setHeadingLevel(0);
            continued.clearProperty(AttributedText::kListLevel);
            continued.clearProperty(AttributedText::kListMarkerFormat);
            for (std::size_t k = 1; k < pieces.size(); ++k) {
                QTextBlockFormat ending = cursor_.blockFormat();
                ending.setBottomMargin(0);
                cursor_.setBlockFormat(ending);
                QTextBlockFormat next = continued;
                if (k + 1 < pieces.size()) next.setBottomMargin(0);
                cursor_.insertBlock(next, lineFeedFormat(S));
                insertRuns(cursor_, pieces[k], S, forceBold, defaultColor);
            }
        }
        markPageBreak(first);
    }

    // A heading at the size of its level, bold; one that a paged source laid out (with its own
    // spacing) keeps the sizes and weight of its runs, as its word processor sets them.
    void heading(const DocBlock::Heading& h) {
        double H = static_cast<double>(SafeInt::round(headingFactor(h.level) * B_, 0, 1'000'000));
        std::vector<DocRun> runs = h.paragraph.runs;
        const bool own =
            style_.sourceSpacing && h.paragraph.spacing && std::any_of(runs.begin(), runs.end(), [](const DocRun& r) {
                return r.fontSize && std::isfinite(*r.fontSize) && *r.fontSize > 0;
            });
        if (own) {
            H = 0;
            for (const DocRun& r : runs)
                if (r.fontSize && std::isfinite(*r.fontSize)) H = std::max(H, *r.fontSize);
        } else {
            for (DocRun& r : runs) r.fontSize.reset();
        }
        QTextBlockFormat style =
            paragraphStyle(alignmentOf(h.paragraph.alignment), empty_ ? 0 : 0.9 * H, 0.4 * H, 1.2, 0, 0);
        style = spaced(style, h.paragraph, H);
        style.setHeadingLevel(static_cast<int>(
            std::clamp<std::int64_t>(h.level, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
        append(runs, H, !own, std::nullopt, style);
    }

    void listItem(const DocListItem& item) {
        const std::int64_t level = std::clamp<std::int64_t>(item.level, 0, 10'000);
        const char* markerFormat = item.ordered       ? AttributedText::kMarkerDecimal
                                   : (level % 2 == 0) ? AttributedText::kMarkerDisc
                                                      : AttributedText::kMarkerCircle;
        const double I = 22.0 * static_cast<double>(level + 1);
        QTextBlockFormat style = spaced(paragraphStyle(Qt::AlignLeft, 0, 0.25 * B_, 1.4, I, I - 22), item.paragraph, B_);
        style.setProperty(AttributedText::kListLevel, static_cast<int>(level + 1));
        style.setProperty(AttributedText::kListMarkerFormat, QString::fromLatin1(markerFormat));
        // Stops at I - 16 and I from the text area's edge; Qt measures them from the start of
        // the line, which for the first line is the first-line head indent.
        const double firstLine = I - 22;
        style.setTabPositions({QTextOption::Tab(formatLength(I - 16 - firstLine), QTextOption::LeftTab),
                               QTextOption::Tab(formatLength(I - firstLine), QTextOption::LeftTab)});

        QString marker;
        if (item.ordered && item.label) {
            marker = *item.label;
        } else if (item.ordered) {
            marker = QString::number(item.number.value_or(1)) + u'.';
        } else {
            marker = (level % 2 == 0) ? QString(QChar(0x2022)) : QString(QChar(0x25E6));
        }
        std::vector<DocRun> runs;
        runs.reserve(item.paragraph.runs.size() + 1);
        runs.emplace_back(u'\t' + marker + u'\t');
        runs.insert(runs.end(), item.paragraph.runs.begin(), item.paragraph.runs.end());
        append(runs, B_, false, std::nullopt, style);
    }

    void code(const QString& text) {
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool last = i + 1 == lines.size();
            DocRun run(lines[i].isEmpty() ? QStringLiteral(" ") : lines[i]);
            run.code = true;
            append({run}, B_, false, std::nullopt, paragraphStyle(Qt::AlignLeft, 0, last ? 0.8 * B_ : 0, 1.15, 0, 0));
        }
    }

    // A cell's format is the char format of its first block's separator, which is also that
    // block's line-feed format: both go in together.
    static void setCellFormat(QTextTableCell& cell, QTextTableCellFormat format, const QTextCharFormat& lineFeed) {
        format.setFont(lineFeed.font(), QTextCharFormat::FontPropertiesAll);
        cell.setFormat(format);
    }

    // The grid of a table as Qt holds it: only the grid positions where some cell begins or
    // ends, so that grid columns no cell boundary separates become one column. A 60-column
    // estimate whose cells span groups of columns keeps a few columns instead of 60, and
    // neither merges nor Qt's per-column work grow with the unused grid lines.
    struct Grid {
        std::vector<int> column;     // per grid column the Qt column holding it; at C, the count
        int columns = 0;             // Qt columns
        std::vector<double> widths;  // points per Qt column, when the table gives usable widths
    };

    static Grid compactGrid(const DocTable& t, int C, int rows) {
        std::vector<char> boundary(static_cast<std::size_t>(C) + 1, 0);
        boundary.front() = boundary.back() = 1;
        for (int r = 0; r < rows; ++r) {
            int p = 0;
            for (const DocTableCell& cell : t.rows[static_cast<std::size_t>(r)]) {
                if (p >= C) break;
                boundary[static_cast<std::size_t>(p)] = 1;
                p += static_cast<int>(std::clamp<std::int64_t>(cell.colSpan, 1, C - p));
            }
            // A short row is completed by filler cells of one grid column each.
            for (; p < C; ++p) boundary[static_cast<std::size_t>(p)] = 1;
        }
        Grid grid;
        grid.column.assign(static_cast<std::size_t>(C) + 1, 0);
        int k = -1;
        for (int g = 0; g < C; ++g) {
            if (boundary[static_cast<std::size_t>(g)]) ++k;
            grid.column[static_cast<std::size_t>(g)] = k;  // the column that holds grid column g
        }
        grid.columns = k + 1;
        grid.column.back() = grid.columns;
        if (t.columnWidths && t.columnWidths->size() == static_cast<std::size_t>(C) &&
            std::all_of(t.columnWidths->begin(), t.columnWidths->end(),
                        [](double w) { return std::isfinite(w) && w > 0; })) {
            grid.widths.assign(static_cast<std::size_t>(grid.columns), 0);
            for (int g = 0; g < C; ++g)
                grid.widths[static_cast<std::size_t>(grid.column[static_cast<std::size_t>(g)])] +=
                    (*t.columnWidths)[static_cast<std::size_t>(g)];
        }
        return grid;
    }

    // The rows of one Qt table: the header rows repeated from the first part (`header`
    // of them), then the rows [from, to) of the model's table.
    struct Part {
        int header = 0;
        int from = 0;
        int to = 0;
    };

    // The parts a table is set in: one, unless the style bounds the cells of a table. A part
    // ends only before a row where no cell continues one above, so no cell spans two parts;
    // later parts begin under the header rows when those repeat on every page.
    std::vector<Part> parts(const DocTable& t, int rows, int columns,
                            const std::vector<std::vector<std::int64_t>>& rowSpans,
                            const std::vector<char>& continued) const {
        const std::int64_t cap = style_.tableCellsPerPart;
        if (cap <= 0) return {{0, 0, rows}};
        // The characters of each row, which cost their layout as cells do.
        std::vector<std::int64_t> characters(static_cast<std::size_t>(rows), 0);
        std::int64_t all = 0;
        for (int r = 0; r < rows; ++r) {
            for (const DocTableCell& cell : t.rows[static_cast<std::size_t>(r)])
                for (const DocParagraph& paragraph : cell.paragraphs)
                    for (const DocRun& run : paragraph.runs) characters[static_cast<std::size_t>(r)] += run.text.size();
            all += characters[static_cast<std::size_t>(r)];
        }
        if (std::int64_t(rows) * columns <= cap && all <= kPartCharacters) return {{0, 0, rows}};
        const int header = t.repeatHeader && t.headerRows > 0 && t.headerRows < rows ? int(t.headerRows) : 0;
        const int perPart = static_cast<int>(std::max<std::int64_t>(1, cap / columns - header));
        const auto boundary = [&](int r) {
            const std::vector<std::int64_t>& spans = rowSpans[static_cast<std::size_t>(r)];
            return std::none_of(spans.begin(), spans.end(), [](std::int64_t down) { return down == 0; });
        };
        std::vector<Part> result;
        int from = 0;
        while (from < rows) {
            int to = from;
            std::int64_t text = 0;
            while (to < rows && (to < header || (to - from < perPart && (to == from || text < kPartCharacters))))
                text += characters[static_cast<std::size_t>(to++)];
            while (to < rows && !boundary(to)) ++to;
            // A part that begins inside a long row goes on from the part before, without the
            // header between the pieces of one row.
            const bool inRow = from < rows && continued[static_cast<std::size_t>(from)];
            result.push_back({from == 0 || inRow ? 0 : header, from, to});
            from = to;
        }
        return result;
    }

    // The paragraphs of a cell in pieces of about kPieceCharacters, cut between paragraphs
    // where they are short and at a space (else anywhere but inside a surrogate pair) where
    // one is long.
    static std::vector<std::vector<DocParagraph>> pieces(const std::vector<DocParagraph>& paragraphs) {
        std::vector<std::vector<DocParagraph>> out(1);
        qsizetype filled = 0;
        for (const DocParagraph& paragraph : paragraphs) {
            DocParagraph rest = paragraph;
            while (true) {
                qsizetype length = 0;
                for (const DocRun& run : rest.runs) length += run.text.size();
                if (filled > 0 && filled + length > kPieceCharacters) {
                    out.emplace_back();
                    filled = 0;
                }
                if (length <= kPieceCharacters) {
                    out.back().push_back(std::move(rest));
                    filled += length;
                    break;
                }
                // The first kPieceCharacters of the paragraph, up to its last space.
                DocParagraph head = rest;
                head.runs.clear();
                qsizetype room = kPieceCharacters;
                std::size_t k = 0;
                for (; k < rest.runs.size() && room > 0; ++k) {
                    DocRun& run = rest.runs[k];
                    if (run.text.size() <= room) {
                        room -= run.text.size();
                        head.runs.push_back(run);
                        continue;
                    }
                    qsizetype cut = room;
                    const qsizetype space = run.text.lastIndexOf(u' ', room - 1);
                    if (space > room / 2) cut = space + 1;
                    if (cut > 0 && run.text.at(cut - 1).isHighSurrogate()) --cut;
                    DocRun part = run;
                    part.text = run.text.left(cut);
                    head.runs.push_back(std::move(part));
                    run.text = run.text.mid(cut);
                    room = 0;
                    break;
                }
                rest.runs.erase(rest.runs.begin(), rest.runs.begin() + std::ptrdiff_t(k));
                out.back().push_back(std::move(head));
                out.emplace_back();
                filled = 0;
            }
        }
        return out;
    }

    // The table with every row too long to be laid out at once set as several rows, each cell
    // in pieces one below the other (the rows after the first marked in `continued`); nothing
    // when no row is that long. Header rows and rows in a cell spanning rows stay whole.
    std::optional<DocTable> longRowsSplit(const DocTable& t, int rows, std::vector<char>& continued) const {
        if (style_.tableCellsPerPart <= 0) return std::nullopt;
        const std::vector<std::vector<std::int64_t>> spans = t.rowSpans();
        const auto splits = [&](int r) {
            if (r < t.headerRows) return false;
            const auto& row = t.rows[static_cast<std::size_t>(r)];
            if (std::any_of(row.begin(), row.end(), [](const DocTableCell& c) { return c.continuesAbove; }))
                return false;
            const auto& down = spans[static_cast<std::size_t>(r)];
            if (std::any_of(down.begin(), down.end(), [](std::int64_t d) { return d != 1; })) return false;
            std::int64_t characters = 0;
            for (const DocTableCell& cell : row)
                for (const DocParagraph& paragraph : cell.paragraphs)
                    for (const DocRun& run : paragraph.runs) characters += run.text.size();
            return characters > kLongRow;
        };
        int first = 0;
        while (first < rows && !splits(first)) ++first;
        if (first == rows) return std::nullopt;
        DocTable out;
        out.headerRows = t.headerRows;
        out.repeatHeader = t.repeatHeader;
        out.columnWidths = t.columnWidths;
        out.cellPadding = t.cellPadding;
        out.continuesTable = t.continuesTable;
        continued.clear();
        for (int r = 0; r < rows; ++r) {
            const auto& row = t.rows[static_cast<std::size_t>(r)];
            if (r < first || !splits(r)) {
                out.rows.push_back(row);
                continued.push_back(0);
                continue;
            }
            std::vector<std::vector<std::vector<DocParagraph>>> cells;
            std::size_t count = 1;
            for (const DocTableCell& cell : row) {
                cells.push_back(pieces(cell.paragraphs));
                count = std::max(count, cells.back().size());
            }
            for (std::size_t i = 0; i < count; ++i) {
                std::vector<DocTableCell> piece;
                for (std::size_t k = 0; k < row.size(); ++k) {
                    DocTableCell cell(i < cells[k].size() ? std::move(cells[k][i]) : std::vector<DocParagraph>{},
                                      row[k].colSpan);
                    cell.padding = row[k].padding;
                    piece.push_back(std::move(cell));
                }
                out.rows.push_back(std::move(piece));
                continued.push_back(i > 0 ? 1 : 0);
            }
        }
        return out;
    }

    // Widths in points for the Qt columns of a table set in parts without widths of its own,
    // so that all parts share their columns: each column as wide as its widest line of text
    // (cells of one column only), filling the text area as Qt's own table of full width does,
    // and the widest columns narrowed first when they do not fit.
    std::vector<double> measuredWidths(const DocTable& t, int C, int rows, const Grid& grid) const {
        QImage points(1, 1, QImage::Format_Mono);
        points.setDotsPerMeterX(2835);  // 72 dpi: advances in points
        points.setDotsPerMeterY(2835);
        const QFontMetricsF body(resized(base_, cellSize()), &points);
        QFont bold = resized(base_, cellSize());
        bold.setBold(true);
        const QFontMetricsF heading(bold, &points);
        constexpr int kMeasured = 400;  // characters of a line; longer lines wrap anyway
        std::vector<double> widths(static_cast<std::size_t>(grid.columns), 3 * body.averageCharWidth());
        for (int r = 0; r < rows; ++r) {
            const QFontMetricsF& metrics = r < t.headerRows ? heading : body;
            int p = 0;
            for (const DocTableCell& cell : t.rows[static_cast<std::size_t>(r)]) {
                if (p >= C) break;
                const int span = static_cast<int>(std::clamp<std::int64_t>(cell.colSpan, 1, C - p));
                const int first = grid.column[static_cast<std::size_t>(p)];
                const int last = grid.column[static_cast<std::size_t>(p + span)];
                p += span;
                if (last - first != 1) continue;
                double& w = widths[static_cast<std::size_t>(first)];
                for (const DocParagraph& paragraph : cell.paragraphs) {
                    const QString text = paragraph.plainText();
                    for (const QStringView line : QStringView(text).split(u'\n'))
                        w = std::max(w, metrics.horizontalAdvance(line.left(kMeasured).toString()));
                }
            }
        }
        double total = 0;
        for (double& w : widths) total += (w += 2 * 5.4 + 1);
        const double room = style_.contentWidth > 0 ? style_.contentWidth : total;
        if (total <= room) {
            for (double& w : widths) w *= room / total;
            return widths;
        }
        std::vector<double> sorted = widths;
        std::sort(sorted.begin(), sorted.end());
        double below = 0;
        double cap = room / static_cast<double>(sorted.size());
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const double candidate = (room - below) / static_cast<double>(sorted.size() - k);
            if (candidate <= sorted[k]) {
                cap = candidate;
                break;
            }
            below += sorted[k];
        }
        for (double& w : widths) w = std::min(w, cap);
        return widths;
    }

    // Whether the table's source laid it out itself: its cells' padding or their paragraphs'
    // spacing came with it.
    bool spacedBySource(const DocTable& t) const {
        if (!style_.sourceSpacing) return false;
        if (t.cellPadding) return true;
        for (const auto& row : t.rows) {
            for (const DocTableCell& cell : row) {
                if (cell.padding) return true;
                for (const DocParagraph& p : cell.paragraphs) {
                    if (p.spacing) return true;
                }
            }
        }
        return false;
    }

    void table(const DocTable& whole) {
        sourceTable_ = spacedBySource(whole);
        const auto C = static_cast<int>(std::clamp<std::int64_t>(whole.columnCount(), 1, 10'000));
        std::vector<char> continued;
        const std::optional<DocTable> split =
            longRowsSplit(whole, static_cast<int>(std::min<std::size_t>(whole.rows.size(), 1'000'000)), continued);
        const DocTable& t = split ? *split : whole;
        const auto rows = static_cast<int>(std::min<std::size_t>(t.rows.size(), 1'000'000));
        continued.resize(static_cast<std::size_t>(rows), 0);
        if (rows > 0) {
            freshBlock_ = false;
            empty_ = false;
            Grid grid = compactGrid(t, C, rows);
            const bool apart = style_.tableCellsPerPart > 0 && t.repeatHeader && t.headerRows > 0 &&
                               t.headerRows < rows && std::int64_t(rows) * grid.columns > style_.tableCellsPerPart;
            const std::vector<std::vector<std::int64_t>> rowSpans =
                apart ? t.rowSpans(static_cast<std::size_t>(t.headerRows)) : t.rowSpans();
            const std::vector<Part> pieces = parts(t, rows, grid.columns, rowSpans, continued);
            // The widths are measured in points: they are the document's own from here on.
            if (pieces.size() > 1 && grid.widths.empty()) grid.widths = measuredWidths(t, C, rows, grid);
            for (std::size_t k = 0; k < pieces.size() && !stop_; ++k) {
                // Qt keeps a block between two tables; it takes no room.
                if (k > 0) {
                    QTextBlockFormat between;
                    between.setLineHeight(0, QTextBlockFormat::FixedHeight);
                    cursor_.setBlockFormat(between);
                    QTextCharFormat tiny;
                    tiny.setFontPointSize(0.1);
                    cursor_.setBlockCharFormat(tiny);
                }
                tablePart(t, grid, C, rowSpans, pieces[k], continued);
            }
            if (stop_) return;
        }
        // With the source's own spacing the paragraph that follows stands right below the table,
        // so the separating block takes next to no height.
        QTextBlockFormat separator = paragraphStyle(Qt::AlignLeft, 0, 0, 1.4, 0, 0);
        if (sourceTable_) separator.setLineHeight(formatLength(0.5), QTextBlockFormat::FixedHeight);
        append({}, 0.6 * B_, false, std::nullopt, separator);
    }

    // Cell text a little smaller than the body, or at the body's size in a table its source
    // laid out, as its word processor draws it.
    double cellSize() const { return sourceTable_ ? B_ : 0.95 * B_; }

    void tablePart(const DocTable& t, const Grid& grid, int C, const std::vector<std::vector<std::int64_t>>& rowSpans,
                   const Part& part, const std::vector<char>& continued) {
        {
            const int rows = part.header + part.to - part.from;
            const int columns = grid.columns;

            QTextTableFormat tf;
            tf.setColumns(columns);
            // Every cell edge is a 0.5 pt line of white 0.62: one grid for the whole table,
            // drawn by whoever draws the text (the cells carry no borders of their own).
            tf.setBorder(0);
            tf.setProperty(AttributedText::kTableGrid, 0.5);
            tf.setProperty(AttributedText::kTableGridColor, white(0.62, 1));
            tf.setCellSpacing(0);
            tf.setCellPadding(0);
            tf.setMargin(0);
            // The space after the paragraph above stands above the table, which Qt leaves out
            // before a table.
            if (style_.sourceSpacing && part.from == 0 && part.header == 0) {
                const QTextBlock above = cursor_.block();  // the table goes in after it
                if (above.isValid() && above.blockFormat().bottomMargin() > 0)
                    tf.setTopMargin(above.blockFormat().bottomMargin());
            }
            // The header rows stand again at the top of each page the table runs on.
            if (t.repeatHeader && t.headerRows > 0 && t.headerRows < int(t.rows.size())) {
                if (part.header > 0) {
                    tf.setHeaderRowCount(part.header);
                    tf.setProperty(AttributedText::kTableHeaderCopy, part.header);
                } else if (part.from == 0) {
                    const int header = static_cast<int>(std::min<std::int64_t>(t.headerRows, part.to));
                    tf.setHeaderRowCount(header);
                    if (t.continuesTable) tf.setProperty(AttributedText::kTableHeaderCopy, header);
                }
            }
            if (part.to < static_cast<int>(continued.size()) && continued[static_cast<std::size_t>(part.to)])
                tf.setProperty(AttributedText::kTableContinues, true);
            if (grid.widths.empty()) {
                tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            } else {
                // The document's own grid, scaled down to the text area when it is wider.
                double total = 0;
                for (double w : grid.widths) total += w;
                const double scale =
                    total > style_.contentWidth && style_.contentWidth > 0 ? style_.contentWidth / total : 1.0;
                QList<QTextLength> constraints;
                for (double w : grid.widths)
                    constraints.append(QTextLength(QTextLength::FixedLength, formatLength(w * scale)));
                tf.setColumnWidthConstraints(constraints);
                tf.setWidth(QTextLength(QTextLength::FixedLength, formatLength(total * scale)));
            }
            QTextTable* table = cursor_.insertTable(rows, columns, tf);

            for (int r = 0; r < rows; ++r) {
                if (stopped()) break;
                // The row of the model's table, and the rows below it within this table.
                const int source = r < part.header ? r : part.from + r - part.header;
                const int below = r < part.header ? part.header - r : rows - r;
                const bool header = source < t.headerRows;
                const bool goesOn = r >= part.header && continued[static_cast<std::size_t>(source)];
                const auto& cells = t.rows[static_cast<std::size_t>(source)];
                int p = 0;
                for (std::size_t k = 0; k < cells.size(); ++k) {
                    const DocTableCell& cell = cells[k];
                    if (p >= C) break;
                    const int span = static_cast<int>(std::clamp<std::int64_t>(cell.colSpan, 1, C - p));
                    const int first = grid.column[static_cast<std::size_t>(p)];
                    const int last = grid.column[static_cast<std::size_t>(p + span)];
                    p += span;
                    // A continuation is part of the cell above, merged down when that was made.
                    const std::int64_t down = rowSpans[static_cast<std::size_t>(source)][k];
                    if (down == 0) continue;
                    const int height = static_cast<int>(std::min<std::int64_t>(down, below));
                    if (last - first > 1 || height > 1) table->mergeCells(r, first, height, last - first);
                    QTextTableCell qcell = table->cellAt(r, first);
                    QTextTableCellFormat cf;
                    // The cell's own padding or the table's when asked for, else Word's own cell
                    // margins: none above and below, 5.4 pt at the sides.
                    DocInsets padding{0, 5.4, 0, 5.4};
                    if (style_.sourceSpacing) {
                        if (cell.padding) {
                            padding = *cell.padding;
                        } else if (t.cellPadding) {
                            padding = *t.cellPadding;
                        }
                        // The source's word processor gives the row the height of the line above it
                        // (and the last row the bottom edge's), and the cell the space after its
                        // last paragraph, which Qt leaves out at a cell's end.
                        if (t.rules) {
                            padding.top += source == 0 ? t.rules->top : t.rules->between;
                            if (source + height >= static_cast<int>(t.rows.size())) padding.bottom += t.rules->bottom;
                        }
                        if (!cell.paragraphs.empty() && cell.paragraphs.back().spacing)
                            padding.bottom += cell.paragraphs.back().spacing->after;
                    }
                    cf.setTopPadding(formatLength(padding.top));
                    cf.setBottomPadding(formatLength(padding.bottom));
                    cf.setLeftPadding(formatLength(padding.left));
                    cf.setRightPadding(formatLength(padding.right));
                    if (header) cf.setBackground(white(0.93, 1));
                    if (goesOn) cf.setProperty(AttributedText::kCellContinues, true);
                    setCellFormat(qcell, cf, lineFeedFormat(cellSize()));

                    // Each paragraph of the cell is a block of its own, with its alignment.
                    QTextCursor at = qcell.firstCursorPosition();
                    const QTextBlock firstBlock = at.block();
                    if (cell.paragraphs.empty()) at.setBlockFormat(paragraphStyle(Qt::AlignLeft, 0, 0, 1.2, 0, 0));
                    for (std::size_t i = 0; i < cell.paragraphs.size(); ++i) {
                        const DocParagraph& paragraph = cell.paragraphs[i];
                        QTextBlockFormat style =
                            spaced(paragraphStyle(alignmentOf(paragraph.alignment), 0, 0, 1.2, 0, 0), paragraph, cellSize());
                        addsSpace_ = false;
                        // The space after the paragraph above and before this one, both.
                        if (i > 0 && style.topMargin() > 0) {
                            style.setTopMargin(style.topMargin() +
                                               formatLength(cell.paragraphs[i - 1].spacing.value_or(DocSpacing()).after));
                        }
                        bool started = i > 0;
                        if (!paragraph.pictures.empty()) {
                            // The pictures on a line of their own, as high as they are, above the text.
                            QTextBlockFormat pictureLine =
                                paragraphStyle(alignmentOf(paragraph.alignment), 0, 0, 1.0, 0, 0);
                            pictureLine.setTopMargin(style.topMargin());
                            if (started)
                                at.insertBlock(pictureLine, lineFeedFormat(cellSize()));
                            else
                                at.setBlockFormat(pictureLine);
                            started = true;
                            cellPictures(at, paragraph);
                            if (paragraph.isEmpty()) continue;
                            style.setTopMargin(0);
                        }
                        if (!started) {
                            at.setBlockFormat(style);
                        } else {
                            at.insertBlock(style, lineFeedFormat(cellSize()));
                        }
                        insertRuns(at, paragraph.runs, cellSize(), header, std::nullopt);
                    }
                    markPageBreak(firstBlock);
                }
                for (int k = p < C ? grid.column[static_cast<std::size_t>(p)] : columns; k < columns; ++k) {
                    QTextTableCell filler = table->cellAt(r, k);
                    QTextTableCellFormat cf;
                    cf.setPadding(0);
                    if (goesOn) cf.setProperty(AttributedText::kCellContinues, true);
                    QTextCursor at = filler.firstCursorPosition();
                    at.setBlockFormat(paragraphStyle(Qt::AlignLeft, 0, 0, 1.4, 0, 0));
                    setCellFormat(filler, cf, lineFeedFormat(cellSize()));
                    markPageBreak(at.block());
                }
            }
            // Qt keeps a block after the table: that is the separating paragraph.
            cursor_ = QTextCursor(table->lastCursorPosition());
            cursor_.movePosition(QTextCursor::NextBlock);
            freshBlock_ = true;
        }
    }

    // A cell paragraph's pictures, each no larger than the text area.
    void cellPictures(QTextCursor& at, const DocParagraph& paragraph) {
        for (const DocImage& img : paragraph.pictures)
            if (const std::optional<QTextImageFormat> f = fittedPicture(img)) at.insertImage(*f);
    }

    // The picture at its size, no larger than the text area; nothing when it is left out.
    std::optional<QTextImageFormat> fittedPicture(const DocImage& img) {
        const double scale = std::min({1.0, style_.contentWidth / std::max(img.displayWidth, 1.0),
                                       0.92 * style_.contentHeight / std::max(img.displayHeight, 1.0)});
        const double width = img.displayWidth * scale;
        const double height = img.displayHeight * scale;
        const QString name = pictureResource(img, width, height);
        if (name.isEmpty()) return std::nullopt;
        QTextImageFormat f;
        f.setName(name);
        f.setWidth(formatLength(width));
        f.setHeight(formatLength(height));
        return f;
    }

    void image(const DocImage& img) {
        const std::optional<QTextImageFormat> f = fittedPicture(img);
        if (!f) return;

        QTextCharFormat lineFeed = lineFeedFormat(B_);
        startParagraph(paragraphStyle(Qt::AlignHCenter, 0.4 * B_, 0.8 * B_, 1.0, 0, 0), lineFeed);
        const QTextBlock first = cursor_.block();
        cursor_.insertImage(*f);
        markPageBreak(first);
    }

    // The resource that draws `img` at width × height points: decoded once for every
    // reference of the same bytes at the same size, no larger than it is drawn, within the
    // document's picture bounds. Empty when the picture is left out.
    QString pictureResource(const DocImage& img, double width, double height) {
        const double w = std::isfinite(width) ? std::max(width, 1.0) : 1.0;
        const double h = std::isfinite(height) ? std::max(height, 1.0) : 1.0;
        // Whole pixels, the last one only when a real part of it is drawn.
        const auto pixels = [](double points, double density) {
            return static_cast<int>(SafeInt::round(std::ceil(points * density - 1e-6), 1, 100'000));
        };
        const PictureKey key{img.data.constData(), img.data.size(), pixels(w, DocLimits::kPictureDensity),
                             pixels(h, DocLimits::kPictureDensity)};
        if (const auto known = pictures_.find(key); known != pictures_.end()) return known->second;
        QString& name = pictures_[key];

        const std::optional<QSize> stored = PictureDecoder::declaredSize(img.data);
        const std::int64_t storedPixels =
            stored ? std::int64_t(stored->width()) * stored->height()
                   : std::max<std::int64_t>(img.pixelWidth, 1) * std::max<std::int64_t>(img.pixelHeight, 1);
        if (storedPixels > DocLimits::maxDecodedPicturePixels - report_.decodedPixels) {
            ++report_.leftOut;
            return name;
        }
        // The density that still fits the pixels kept for drawing.
        double density = DocLimits::kPictureDensity;
        const double room = static_cast<double>(DocLimits::maxKeptPicturePixels - report_.keptPixels);
        const double wanted = std::min(w * h * density * density, static_cast<double>(storedPixels));
        if (wanted > room) {
            // Rounded down, so that the pixels of both sides together stay within the room.
            density = std::sqrt(std::max(room, 0.0) / (w * h)) * (1 - 1e-6);
            density = std::min(std::floor(w * density) / w, std::floor(h * density) / h);
            if (density < 1) {
                ++report_.leftOut;
                return name;
            }
            ++report_.reduced;
        }
        const std::optional<QImage> decoded =
            PictureDecoder::decodeToFit(img.data, QSize(pixels(w, density), pixels(h, density)));
        report_.decodedPixels += storedPixels;
        if (!decoded || decoded->isNull()) return name;
        ++report_.decoded;
        report_.keptPixels += std::int64_t(decoded->width()) * decoded->height();
        name = QStringLiteral("zelk-image:%1").arg(++imageCount_);
        doc_->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(*decoded));
        return name;
    }

    // A note's index as kNoteMark and kNoteText hold it.
    static int noteKey(std::int64_t index) {
        return static_cast<int>(std::clamp<std::int64_t>(index, 0, std::numeric_limits<int>::max()));
    }

    void rule(bool aboveNotes = false) {
        DocRun space(QStringLiteral(" "));
        QTextBlockFormat style = paragraphStyle(Qt::AlignLeft, 0, 0.8 * B_, 0.5, 0, 0);
        style.setProperty(AttributedText::kRuleBlock, true);
        if (aboveNotes) style.setProperty(AttributedText::kNoteText, -1);
        style.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
        append({space}, 0.5 * B_, false, std::nullopt, style);
    }

    // The notes after the body, below a rule: each note's number, raised, then its text at
    // 0.8 B.
    void notes() {
        if (model_.notes.empty()) return;
        rule(true);
        for (std::size_t i = 0; i < model_.notes.size(); ++i) {
            const std::vector<DocParagraph>& paragraphs = model_.notes[i].paragraphs;
            for (std::size_t k = 0; k < std::max<std::size_t>(paragraphs.size(), 1); ++k) {
                std::vector<DocRun> runs;
                if (k == 0) {
                    DocRun mark(DocNote::mark(static_cast<std::int64_t>(i)));
                    mark.note = static_cast<std::int64_t>(i);
                    runs.push_back(mark);
                    runs.emplace_back(QStringLiteral(" "));
                }
                const DocParagraph* p = k < paragraphs.size() ? &paragraphs[k] : nullptr;
                if (p) runs.insert(runs.end(), p->runs.begin(), p->runs.end());
                QTextBlockFormat style =
                    paragraphStyle(alignmentOf(p ? p->alignment : DocAlignment::left), 0, 0.25 * B_, 1.2, 0, 0);
                style.setProperty(AttributedText::kNoteText, noteKey(static_cast<std::int64_t>(i)));
                append(runs, 0.8 * B_, false, std::nullopt, style);
            }
        }
    }

    const DocModel& model_;
    const Style& style_;
    const Cancelled& cancelled_;
    bool stop_ = false;
    std::unique_ptr<QTextDocument> doc_;
    QTextCursor cursor_;
    QFont base_;
    double B_ = 12;
    std::map<QByteArray, QTextCharFormat> runFormats_;
    std::map<std::uint64_t, QTextCharFormat> lineFeedFormats_;  // by the bits of the size
    bool sourceTable_ = false;  // the table being set is one its source laid out (spacedBySource)
    bool addsSpace_ = false;  // the next paragraph adds the space after the one before it
    bool bodyNamed_ = false;                                      // the body font is a named one
    std::map<QString, double> lineShares_;                      // ems by font name, "" for the body font
    bool pendingPageBreak_ = false;
    std::optional<int> pendingSection_;  // the section whose first paragraph comes next
    bool freshBlock_ = true;             // the document's first block is still unused
    QTextFrame* boxFrame_ = nullptr;     // the text box being filled
    std::optional<DocTextBox> openBox_;
    bool empty_ = true;                  // nothing appended yet
    int imageCount_ = 0;

    // A picture's bytes (by identity: references of one package share them) at a size.
    struct PictureKey {
        const char* data;
        qsizetype size;
        int width;
        int height;
        auto operator<=>(const PictureKey&) const = default;
    };
    std::map<PictureKey, QString> pictures_;

public:
    PictureReport report_;
};

}  // namespace

QFont baseFont(double size, const std::optional<QString>& name) {
    if (name && !name->isEmpty()) {
        if (auto f = Fonts::named(*name, size)) return *f;
        if (auto f = Fonts::family(*name, size)) return *f;
    }
    if (auto f = Fonts::named(QStringLiteral("HiraginoSans-W3"), size)) return *f;
    return Fonts::system(size);
}

std::unique_ptr<QTextDocument> attributedString(const DocModel& model, const Style& style, PictureReport* pictures,
                                                const Cancelled& cancelled) {
    Renderer renderer(model, style, cancelled);
    std::unique_ptr<QTextDocument> text = renderer.run();
    if (pictures) *pictures = renderer.report_;
    return text;
}

}  // namespace zelk::AttributedConverter
