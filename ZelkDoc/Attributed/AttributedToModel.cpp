// Attributed text back into the model: blocks inferred paragraph by paragraph from the block
// format and the character formats, reading back what attributedString() writes (see
// AttributedText.h) and what the rich-text readers build.
#include "ZelkDoc/Attributed/AttributedBuilder.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmath>
#include <map>

namespace zelk::AttributedConverter {

namespace {

// The platform's secondary label colour, which quotes are written in: black at half
// opacity, or the mid grey it shows as on white where a format has no opacity (RTF).
bool isSecondaryLabel(const QColor& c) {
    if (c.red() == 0 && c.green() == 0 && c.blue() == 0) return std::abs(c.alphaF() - 0.5) < 0.01;
    return c.alpha() == 255 && c.red() == c.green() && c.green() == c.blue() && std::abs(c.red() - 127.5) <= 1;
}

bool isCJKFamily(const QString& family) {
    for (QChar c : family)
        if (c.unicode() >= 0x2E80) return true;
    const QString lower = family.toLower();
    static const char* const kWords[] = {"osaka", "gothic", "mincho", "cjk", "hiragino", "meiryo",
                                         "yu ",   "ipa",    "takao",  "ms ", "sawarabi", "kozuka"};
    for (const char* word : kWords)
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

// Fontconfig answers any family with some face, and CJK monospaced faces do not report a
// fixed pitch: code is known by its family (or a fixed pitch the format asks for), and a
// CJK family is never code.
bool isCodeFamily(const QString& family, bool fixedPitch) {
    if (isCJKFamily(family)) return false;
    if (fixedPitch) return true;
    static const char* const kCodeFamilies[] = {"dejavu sans mono", "menlo",
                                                "monaco",           "courier",
                                                "courier new",      "consolas",
                                                "liberation mono",  "noto mono",
                                                "noto sans mono",   "source code pro",
                                                "fira code",        "fira mono",
                                                "ubuntu mono",      "sf mono",
                                                "andale mono",      "lucida console",
                                                "monospace",        "cascadia code",
                                                "cascadia mono",    "jetbrains mono",
                                                "inconsolata",      "hack",
                                                "roboto mono",      "droid sans mono",
                                                "nimbus mono",      "nimbus mono ps",
                                                "freemono",         "lucida sans typewriter"};
    const QString lower = family.toLower();
    for (const char* known : kCodeFamilies)
        if (lower == QLatin1String(known)) return true;
    return false;
}

bool isBoldFont(const QFont& font) {
    if (font.weight() >= QFont::DemiBold) return true;
    const QString name = font.family().toLower();
    return name.contains(QLatin1String("bold")) || name.endsWith(QLatin1String("-w6")) ||
           name.endsWith(QLatin1String("-w7")) || name.endsWith(QLatin1String("-w8")) ||
           name.contains(QLatin1String("heavy")) || name.contains(QLatin1String("black"));
}

DocAlignment alignmentOf(Qt::Alignment alignment) {
    if (alignment & Qt::AlignJustify) return DocAlignment::justify;
    if (alignment & Qt::AlignHCenter) return DocAlignment::center;
    if (alignment & (Qt::AlignRight | Qt::AlignTrailing)) return DocAlignment::right;
    return DocAlignment::left;
}

bool onlyWhitespace(const QString& text) {
    for (QChar c : text)
        if (!(c.isSpace() && c != u'\n' && c != u'\r' && c != QChar::LineSeparator && c != QChar::ParagraphSeparator))
            return false;
    return true;
}

bool allBold(const DocParagraph& p) {
    for (const DocRun& r : p.runs)
        if (!r.bold && !onlyWhitespace(r.text)) return false;
    return true;
}

// A paragraph's run list, a flag saying its first run carries the quote colour, the images
// found on the way.
struct ReadParagraph {
    DocParagraph paragraph;
    bool firstRunTinted = false;
    std::vector<DocImage> images;
};

class Reader {
public:
    explicit Reader(const QTextDocument& text) : doc_(text) { measure(); }

    DocModel run(const std::optional<QString>& title) {
        walkFrame(doc_.rootFrame());
        DocModel model;
        model.title = title;
        model.bodyFontSize = B_;
        model.bodyFontName = bodyFamily_;
        model.blocks = mergedCode();
        model.notes = std::move(notes_);
        model.notes.resize(noteIndex_.size());
        const QVariant pageTexts = doc_.rootFrame()->frameFormat().property(AttributedText::kPageTexts);
        if (pageTexts.metaType() == QMetaType::fromType<std::vector<DocPageTexts>>())
            model.pageTexts = pageTexts.value<std::vector<DocPageTexts>>();
        return model;
    }

private:
    // Effective font of a fragment: what its format sets, the document's default otherwise.
    QFont fontOf(const QTextCharFormat& f) const {
        QFont font = f.font();
        const QFont base = doc_.defaultFont();
        if (!f.hasProperty(QTextFormat::FontFamilies) && !f.hasProperty(QTextFormat::FontFamily))
            font.setFamilies(base.families().isEmpty() ? QStringList{base.family()} : base.families());
        if (!f.hasProperty(QTextFormat::FontPointSize)) font.setPointSizeF(base.pointSizeF());
        return font;
    }

    static double pointSize(const QFont& font) { return font.pointSizeF() > 0 ? font.pointSizeF() : 12; }

    void measure() {
        std::map<double, std::int64_t> sizes;
        std::map<QString, std::int64_t> families;
        for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid()) continue;
                const QFont font = fontOf(fragment.charFormat());
                const double half = std::round(pointSize(font) * 2) / 2;
                sizes[half] += fragment.length();
                if (!font.family().isEmpty()) families[font.family()] += fragment.length();
            }
        }
        // Ties go to the smaller size and the alphabetically first family: the first largest
        // count in the maps' order.
        std::int64_t best = 0;
        for (const auto& [size, count] : sizes)
            if (count > best) best = count, B_ = size;
        best = 0;
        for (const auto& [family, count] : families)
            if (count > best) best = count, bodyFamily_ = family;
    }

    DocRun runOf(const QTextFragment& fragment, bool& tinted) const {
        const QTextCharFormat f = fragment.charFormat();
        DocRun run(fragment.text().replace(QChar::LineSeparator, u'\n'));
        const QFont font = fontOf(f);
        const QString family = font.family();
        run.bold = isBoldFont(font);
        run.italic = font.italic();
        run.code = isCodeFamily(family, f.fontFixedPitch());
        // More than 0.6 pt from the body size; the small slack absorbs sizes written as
        // factors of it (a cell at 0.95 of 12 pt).
        if (std::abs(pointSize(font) - B_) > 0.6 + 1e-6) run.fontSize = pointSize(font);
        // The body's own family is what a run without a name is set in.
        if (!run.code && !family.isEmpty() && !family.startsWith(u'.') && family != bodyFamily_) run.fontName = family;
        const bool link = f.isAnchor() && !f.anchorHref().isEmpty();
        run.underline = !link && (f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline);
        run.strikethrough = f.fontStrikeOut();
        run.kerning = !f.hasProperty(QTextFormat::FontKerning) || f.fontKerning();
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
            const QColor c = f.foreground().color().toRgb();
            if (isSecondaryLabel(c)) tinted = true;
            if (isSecondaryLabel(c) && c.alpha() < 255) {
            } else if (c.isValid() && (c.redF() >= 0.15f || c.greenF() >= 0.15f || c.blueF() >= 0.15f)) {
                run.color = DocColor{c.redF(), c.greenF(), c.blueF(), 1};
            }
        }
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush && !run.code) {
            const QColor c = f.background().color().toRgb();
            const bool nearWhite = c.redF() > 0.97f && c.greenF() > 0.97f && c.blueF() > 0.97f;
            if (c.isValid() && c.alphaF() > 0.2f && !nearWhite)
                run.highlight = DocColor{c.redF(), c.greenF(), c.blueF(), 1};
        }
        if (link) run.link = f.anchorHref();
        // A reference mark, numbered in the order the text refers to the notes; the marks at
        // the start of a note's own text are not references.
        if (f.hasProperty(AttributedText::kNoteMark)) {
            if (inNote_) {
                run.note = kOwnMark;
            } else {
                const auto at = noteIndex_.try_emplace(f.intProperty(AttributedText::kNoteMark),
                                                       static_cast<std::int64_t>(noteIndex_.size()));
                run.note = at.first->second;
                run.text = DocNote::mark(*run.note);
            }
        }
        return run;
    }

    std::optional<DocImage> imageOf(const QTextImageFormat& f) const {
        const QVariant resource = doc_.resource(QTextDocument::ImageResource, QUrl(f.name()));
        // A reader's picture stays as its coded bytes, shown at the size the text gives it.
        if (resource.metaType() == QMetaType::fromType<DocImage>()) {
            DocImage coded = resource.value<DocImage>();
            if (f.width() > 0 && f.height() > 0) {
                coded.displayWidth = AttributedText::pointsFrom(f.width());
                coded.displayHeight = AttributedText::pointsFrom(f.height());
            }
            return coded;
        }
        QImage image;
        if (resource.canConvert<QImage>()) image = resource.value<QImage>();
        if (image.isNull() && resource.canConvert<QPixmap>()) image = resource.value<QPixmap>().toImage();
        if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
        if (static_cast<double>(image.width()) * static_cast<double>(image.height()) >
            static_cast<double>(SafeInt::maxImagePixels))
            return std::nullopt;
        double width = AttributedText::pointsFrom(f.width());
        double height = AttributedText::pointsFrom(f.height());
        if (width == 0 && height == 0) {
            const auto points = [](int pixels, int dotsPerMeter) {
                return dotsPerMeter > 0 ? pixels * 72.0 / (dotsPerMeter * 0.0254) : pixels * 1.0;
            };
            width = points(image.width(), image.dotsPerMeterX());
            height = points(image.height(), image.dotsPerMeterY());
        }
        const DocImageFormat format = image.hasAlphaChannel() ? DocImageFormat::png : DocImageFormat::jpeg;
        std::optional<QByteArray> data = ImageCodec::encode(image, format, 0.88);
        if (!data) return std::nullopt;
        return DocImage::make(std::move(*data), format, image.width(), image.height(), width, height);
    }

    // The runs of a block (its text has no paragraph separator); with `takeImages`, the
    // pictures leave the text and are returned apart, without it they are left out.
    ReadParagraph read(const QTextBlock& block, bool takeImages) const {
        ReadParagraph out;
        out.paragraph.alignment = alignmentOf(block.blockFormat().alignment());
        bool first = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            if (takeImages && fragment.charFormat().isImageFormat()) {
                for (int i = 0; i < fragment.length(); ++i)
                    if (auto image = imageOf(fragment.charFormat().toImageFormat())) out.images.push_back(*image);
            }
            bool tinted = false;
            DocRun run = runOf(fragment, tinted);
            // A picture the model cannot hold where it stands (in a table cell) leaves no
            // object replacement character in the text either.
            if (takeImages || fragment.charFormat().isImageFormat()) run.text.remove(QChar::ObjectReplacementCharacter);
            if (run.text.isEmpty()) continue;
            if (first) out.firstRunTinted = tinted;
            first = false;
            out.paragraph.runs.push_back(std::move(run));
        }
        // Trailing line breaks are no part of the paragraph.
        while (!out.paragraph.runs.empty()) {
            QString& text = out.paragraph.runs.back().text;
            while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r')) text.chop(1);
            if (!text.isEmpty()) break;
            out.paragraph.runs.pop_back();
        }
        out.paragraph = out.paragraph.normalized();
        return out;
    }

    static bool pageBreakBefore(const QTextBlockFormat& f) {
        return f.hasProperty(AttributedText::kPageBreak) ||
               (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
    }

    void walkFrame(const QTextFrame* frame) {
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (const QTextFrame* child = it.currentFrame()) {
                if (const auto* table = qobject_cast<const QTextTable*>(child)) {
                    readTable(*table);
                } else {
                    // A text box's paragraphs keep their box; a frame inside it is part of it.
                    const std::optional<DocTextBox> outer = box_;
                    if (std::optional<DocTextBox> box = AttributedBuilder::boxOf(child->frameFormat())) box_ = box;
                    walkFrame(child);
                    box_ = outer;
                }
            } else if (it.currentBlock().isValid()) {
                ordinary(it.currentBlock());
            }
        }
    }

    void readTable(const QTextTable& table) {
        DocTable out;
        bool markedForPage = false;
        for (int r = 0; r < table.rows(); ++r) {
            std::vector<DocTableCell> row;
            for (int c = 0; c < table.columns(); ++c) {
                const QTextTableCell cell = table.cellAt(r, c);
                if (!cell.isValid() || cell.column() != c) continue;
                DocTableCell docCell({}, std::max(1, cell.columnSpan()));
                if (cell.row() != r) {
                    // A cell spanning down from a row above.
                    docCell.continuesAbove = true;
                    row.push_back(std::move(docCell));
                    continue;
                }
                const std::vector<QTextBlock> blocks = AttributedBuilder::blocksOf(cell);
                std::vector<DocImage> pictures;  // of a line of pictures, for the text below it
                for (const QTextBlock& block : blocks) {
                    if (pageBreakBefore(block.blockFormat()) && r == 0 && c == 0) markedForPage = true;
                    ReadParagraph read = this->read(block, true);
                    DocParagraph p = std::move(read.paragraph);
                    pictures.insert(pictures.end(), std::make_move_iterator(read.images.begin()),
                                    std::make_move_iterator(read.images.end()));
                    if (p.isEmpty() && !pictures.empty() && &block != &blocks.back()) continue;
                    p.pictures = std::move(pictures);
                    pictures.clear();
                    if (r == 0 && !p.isEmpty() && allBold(p)) out.headerRows = 1;
                    docCell.paragraphs.push_back(std::move(p));
                }
                row.push_back(std::move(docCell));
            }
            if (!row.empty()) out.rows.push_back(std::move(row));
        }
        if (out.rows.empty()) return;
        // A page break that attributedString() put on a table's first cell stands before it.
        if (markedForPage && !blocks_.empty()) blocks_.push_back(DocBlock::pageBreak());
        blocks_.push_back(DocBlock::table(std::move(out)));
    }

    // A paragraph of a note's text after the body: without the note's own mark and the blank
    // after it, into the note the text refers to. A note the text never refers to stays a
    // paragraph where it stands; the rule above the notes is dropped.
    bool noteText(const QTextBlock& block, const QTextBlockFormat& format) {
        if (!format.hasProperty(AttributedText::kNoteText)) return false;
        const int key = format.intProperty(AttributedText::kNoteText);
        if (key < 0) return true;
        inNote_ = true;
        ReadParagraph read = this->read(block, false);
        inNote_ = false;
        std::vector<DocRun>& runs = read.paragraph.runs;
        bool opened = false;
        while (!runs.empty() && runs.front().note == kOwnMark) {
            runs.erase(runs.begin());
            opened = true;
        }
        for (DocRun& run : runs)
            if (run.note == kOwnMark) run.note.reset();
        if (opened && !runs.empty()) {
            QString& text = runs.front().text;
            qsizetype blanks = 0;
            while (blanks < text.size() && (text[blanks] == u' ' || text[blanks] == u'\t')) ++blanks;
            text.remove(0, blanks);
            if (text.isEmpty()) runs.erase(runs.begin());
        }
        // Text at the size of the notes (about 0.8 of the body's) is the note's plain text.
        for (DocRun& run : runs)
            if (run.fontSize && std::abs(*run.fontSize - 0.8 * B_) <= 0.6 + 1e-6) run.fontSize.reset();
        DocParagraph p = read.paragraph.normalized();
        const auto it = noteIndex_.find(key);
        if (it == noteIndex_.end()) {
            if (!p.isEmpty()) blocks_.push_back(DocBlock::paragraph(std::move(p)));
            return true;
        }
        const auto index = static_cast<std::size_t>(it->second);
        if (notes_.size() <= index) notes_.resize(index + 1);
        std::vector<DocParagraph>& paragraphs = notes_[index].paragraphs;
        if (!p.isEmpty() || !paragraphs.empty()) paragraphs.push_back(std::move(p));
        return true;
    }

    void ordinary(const QTextBlock& block) {
        const QTextBlockFormat format = block.blockFormat();
        if (noteText(block, format)) return;
        if (pageBreakBefore(format) && !blocks_.empty()) blocks_.push_back(DocBlock::pageBreak());
        ReadParagraph read = this->read(block, true);
        for (DocImage& image : read.images) blocks_.push_back(DocBlock::image(std::move(image)));
        DocParagraph& p = read.paragraph;
        if (p.isEmpty()) return;

        const int listLevels = format.hasProperty(AttributedText::kListLevel)
                                   ? format.intProperty(AttributedText::kListLevel)
                                   : (block.textList() ? std::max(1, block.textList()->format().indent()) : 0);
        if (listLevels > 0) return listItem(block, format, listLevels, std::move(p));
        // A text box's large or bold lines are its own look (a logo), not the document's headings.
        if (auto heading = headingOf(format, p); heading && (!box_ || format.headingLevel() > 0))
            return blocks_.push_back(std::move(*heading));
        const double headIndent = AttributedText::pointsFrom(format.leftMargin());
        const double firstLine = AttributedText::pointsFrom(format.leftMargin() + format.textIndent());
        const bool coloured = !p.runs.empty() && (read.firstRunTinted || p.runs.front().color);
        if (headIndent >= 12 && firstLine >= 12 && coloured) {
            // The quote's own grey is what the block stands for, not a colour of its runs.
            for (DocRun& run : p.runs)
                if (run.color && isSecondaryLabel(QColor::fromRgbF(static_cast<float>(run.color->r),
                                                                   static_cast<float>(run.color->g),
                                                                   static_cast<float>(run.color->b))))
                    run.color.reset();
            return blocks_.push_back(DocBlock::quote(p.normalized()));
        }
        bool allCode = !p.runs.empty();
        for (const DocRun& run : p.runs) allCode = allCode && run.code;
        if (allCode) return blocks_.push_back(DocBlock::code(p.plainText()));
        p.tabs = AttributedBuilder::tabStopsOf(format);
        p.box = box_;
        blocks_.push_back(DocBlock::paragraph(std::move(p)));
    }

    void listItem(const QTextBlock& block, const QTextBlockFormat& format, int levels, DocParagraph p) {
        QString markerFormat = format.stringProperty(AttributedText::kListMarkerFormat);
        if (markerFormat.isEmpty() && block.textList()) {
            switch (block.textList()->format().style()) {
                case QTextListFormat::ListDisc:
                case QTextListFormat::ListCircle:
                case QTextListFormat::ListSquare:
                    markerFormat = QString::fromLatin1(AttributedText::kMarkerDisc);
                    break;
                default:
                    markerFormat = QString::fromLatin1(AttributedText::kMarkerDecimal);
                    break;
            }
        }
        static const QStringList bullets = {QStringLiteral("{disc}"),   QStringLiteral("{circle}"),
                                            QStringLiteral("{square}"), QStringLiteral("{hyphen}"),
                                            QStringLiteral("{box}"),    QStringLiteral("{check}"),
                                            QStringLiteral("{diamond}")};
        DocListItem item;
        item.ordered = !bullets.contains(markerFormat);
        item.level = levels - 1;
        const QString text = p.plainText();
        static const QRegularExpression marker(QStringLiteral("^\\t?[^\\t]{0,8}\\t"),
                                               QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch match = marker.match(text);
        if (match.hasMatch()) {
            static const QRegularExpression trimMarks(QStringLiteral("^[\\s.)]+|[\\s.)]+$"));
            QString number = match.captured().trimmed();
            number.remove(trimMarks);
            bool ok = false;
            const qlonglong value = number.toLongLong(&ok, 10);
            if (item.ordered && ok) item.number = value;
            p = stripPrefix(p, graphemeCount(text.mid(match.capturedLength())));
        }
        item.paragraph = std::move(p);
        blocks_.push_back(DocBlock::listItem(std::move(item)));
    }

    std::optional<DocBlock> headingOf(const QTextBlockFormat& format, const DocParagraph& p) const {
        if (format.headingLevel() > 0) return DocBlock::heading(format.headingLevel(), unsized(p));
        const QString text = p.plainText();
        if (graphemeCount(text) > 80 || text.endsWith(u'。') || text.endsWith(u'.')) return std::nullopt;
        double M = 0;
        for (const DocRun& run : p.runs) M = std::max(M, run.fontSize.value_or(B_));
        if (M >= 1.6 * B_) return DocBlock::heading(1, unsized(p));
        if (M >= 1.3 * B_) return DocBlock::heading(2, unsized(p));
        if (M >= 1.12 * B_) return DocBlock::heading(3, unsized(p));
        if (allBold(p) && graphemeCount(text) <= 30) return DocBlock::heading(3, unsized(p));
        return std::nullopt;
    }

    static DocParagraph unsized(DocParagraph p) {
        for (DocRun& run : p.runs) {
            run.bold = false;
            run.fontSize.reset();
        }
        return p.normalized();
    }

    // Characters removed from the front so that `count` remain.
    static DocParagraph stripPrefix(DocParagraph p, qsizetype count) {
        qsizetype drop = graphemeCount(p.plainText()) - count;
        std::vector<DocRun> kept;
        for (DocRun& run : p.runs) {
            if (drop > 0) {
                const QStringList clusters = graphemes(run.text);
                if (clusters.size() <= drop) {
                    drop -= clusters.size();
                    continue;
                }
                run.text = clusters.mid(drop).join(QString());
                drop = 0;
            }
            kept.push_back(std::move(run));
        }
        p.runs = std::move(kept);
        return p;
    }

    std::vector<DocBlock> mergedCode() {
        std::vector<DocBlock> out;
        for (DocBlock& block : blocks_) {
            if (!out.empty()) {
                auto* before = out.back().as<DocBlock::Code>();
                const auto* code = block.as<DocBlock::Code>();
                if (before && code) {
                    before->text += u'\n' + code->text;
                    before->language = code->language;
                    continue;
                }
            }
            out.push_back(std::move(block));
        }
        return out;
    }

    const QTextDocument& doc_;
    double B_ = 12;
    std::optional<QString> bodyFamily_;
    std::vector<DocBlock> blocks_;
    // The notes by their index in the model, and that index by the text's kNoteMark.
    std::vector<DocNote> notes_;
    mutable std::map<int, std::int64_t> noteIndex_;
    // A note's text is being read: its marks are the note's own (kOwnMark).
    bool inNote_ = false;
    static constexpr std::int64_t kOwnMark = -1;
    std::optional<DocTextBox> box_;  // of the text box being read
};

}  // namespace

DocModel model(const QTextDocument& text, const std::optional<QString>& title) { return Reader(text).run(title); }

}  // namespace zelk::AttributedConverter
