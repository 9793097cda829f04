/*
 * Turns a QTextDocument into RTF bytes, either as one file or with its pictures set apart as
 * attachments. One Writer makes one pass over the frame tree, and paragraphs, tables, pictures and
 * notes append to a shared body in document order. Fonts, colours and list use are discovered
 * during that walk, so the header tables are put together only afterwards and placed in front of
 * the body. Note texts are gathered before the walk, because a note is written at its first
 * reference while its blocks stand elsewhere in the document.
 */
#include "ZelkDoc/RTF/RTFWriter.h"

#include "ZelkDoc/Attributed/AttributedBuilder.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkDoc/Model/SafeInt.h"

#include <QPixmap>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace zelk::RTFWriter {

namespace {

using AttributedText::pointsFrom;

constexpr int kTableWidth = 9000;  // twips: the width a table's cells share

// Rounds to a whole number, since RTF parameters take no fractions, and holds the result within
// ±2,000,000,000 so it fits a 32-bit int.
QByteArray num(double value) { return QByteArray::number(SafeInt::round(value, -2'000'000'000, 2'000'000'000)); }

// A twip is a twentieth of a point, so a length that converts to 12 points is written as 240.
QByteArray twips(double formatUnits) { return num(pointsFrom(formatUnits) * 20); }

// Serves a single run(): the body and tables only grow and the attachments are moved out at the
// end, so a second call would repeat content. The document is held by reference and must outlive
// the writer.
class Writer {
public:
    // The default family is registered before any text is seen, so it takes index 0, the font that
    // \deff0 in the header names.
    Writer(const QTextDocument& doc, bool package) : doc_(doc), package_(package) {
        const QFont base = doc.defaultFont();
        fontIndex(base.family());
    }

    Package run() {
        // Needs its own pass over the blocks: a reference in the body comes up before the note's
        // blocks do. A note of several paragraphs collects them in document order under one key; a
        // negative key marks a block that is no note's text and is left out.
        for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) {
            const QTextBlockFormat f = b.blockFormat();
            if (f.hasProperty(AttributedText::kNoteText) && f.intProperty(AttributedText::kNoteText) >= 0)
                notes_[f.intProperty(AttributedText::kNoteText)].push_back(b);
        }
        // Must come before the header is built, because this call fills fonts_ and colours_ and
        // sets usesLists_.
        walk(doc_.rootFrame()->begin(), doc_.rootFrame()->end());
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        for (std::size_t i = 0; i < fonts_.size(); ++i)
            out +=
                "{\\f" + QByteArray::number(static_cast<qulonglong>(i)) + "\\fnil\\fcharset0 " + text(fonts_[i]) + ";}";
        // The lone semicolon is an empty entry 0, the automatic colour, so the document's own
        // colours start at 1.
        out += "}\n{\\colortbl;";
        for (const QColor& c : colours_)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
                   QByteArray::number(c.blue()) + ";";
        out += "}\n";
        if (usesLists_) out += listTables();
        out += "\\viewkind4\n" + body_ + "}\n";
        return {std::move(out), std::move(attachments_)};
    }

private:
    // Returns the family's position in the font table, adding it on first use. The position is the
    // N of \fN already written into the body, so entries must never be reordered or removed.
    int fontIndex(const QString& family) {
        const auto it = std::find(fonts_.begin(), fonts_.end(), family);
        if (it != fonts_.end()) return static_cast<int>(it - fonts_.begin());
        fonts_.push_back(family);
        return static_cast<int>(fonts_.size() - 1);
    }

    // Indexes are one-based because entry 0 of the colour table is the automatic colour: the first
    // colour added gets 1. Only red, green and blue are compared, so colours that differ in alpha
    // alone share an entry.
    int colourIndex(const QColor& colour) {
        const QColor c = colour.toRgb();
        for (std::size_t i = 0; i < colours_.size(); ++i)
            if (colours_[i].rgb() == c.rgb()) return static_cast<int>(i + 1);
        colours_.push_back(c);
        return static_cast<int>(colours_.size());
    }

    // Text as RTF: the three specials escaped, tabs and line separators as control words,
    // everything outside printable ASCII as \uN with "?" for readers without Unicode.
    static QByteArray text(const QString& s) {
        QByteArray out;
        out.reserve(s.size());
        for (QChar qc : s) {
            const char16_t c = qc.unicode();
            switch (c) {
                case u'\\':
                    out += "\\\\";
                    continue;
                case u'{':
                    out += "\\{";
                    continue;
                case u'}':
                    out += "\\}";
                    continue;
                case u'\t':
                    out += "\\tab ";
                    continue;
                case u'\n':
                case QChar::LineSeparator:
                    out += "\\line ";
                    continue;
                case QChar::Nbsp:
                    out += "\\~";
                    continue;
                // Stands in the text where an embedded object sits; pictures are written by
                // picture(), so the placeholder itself is dropped.
                case QChar::ObjectReplacementCharacter:
                    continue;
                default:
                    break;
            }
            // Control characters below 0x20 other than tab and newline match neither branch and
            // vanish.
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else if (c >= 0x20) {
                const int value = c > 32767 ? static_cast<int>(c) - 65536 : static_cast<int>(c);
                out += "\\u" + QByteArray::number(value) + "?";
            }
        }
        return out;
    }

    // Builds the character state from scratch, which works because each run sits in its own group
    // and inherits little else. May add to the font and colour tables. The closing space keeps the
    // run's first letters from being read as part of the last control word.
    QByteArray charControls(const QTextCharFormat& f) {
        QByteArray out;
        QString family = f.fontFamilies().toStringList().value(0);
        if (family.isEmpty()) family = doc_.defaultFont().family();
        out += "\\f" + QByteArray::number(fontIndex(family));
        const double size = f.fontPointSize() > 0 ? f.fontPointSize() : doc_.defaultFont().pointSizeF();
        // \fs counts half points, so 10.5 points is written as 21.
        out += "\\fs" + num(size * 2);
        if (f.fontWeight() >= QFont::DemiBold) out += "\\b";
        if (f.fontItalic()) out += "\\i";
        if (f.fontUnderline() && !f.isAnchor()) out += "\\ul";
        if (f.fontStrikeOut()) out += "\\strike";
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
            QColor c = f.foreground().color();
            // A translucent colour as it shows on white paper.
            if (c.alphaF() < 1) {
                // Blends each channel with white by its alpha: black at alpha 0.5 gives 0 × 0.5 +
                // 0.5, a mid grey. RTF colour entries have no alpha of their own.
                const double a = c.alphaF();
                c = QColor::fromRgbF(static_cast<float>(c.redF() * a + (1 - a)),
                                     static_cast<float>(c.greenF() * a + (1 - a)),
                                     static_cast<float>(c.blueF() * a + (1 - a)));
            }
            out += "\\cf" + QByteArray::number(colourIndex(c));
        }
        // A background at alpha 0.2 or fainter is left out, as it would otherwise appear at full
        // strength. The index goes out under both \chcbpat and \cb, so a reader that knows just
        // one of them still shows it.
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush &&
            f.background().color().alphaF() > 0.2f) {
            const QByteArray index = QByteArray::number(colourIndex(f.background().color()));
            out += "\\chcbpat" + index + "\\cb" + index;
        }
        return out + ' ';
    }

    // Returns the RTF for one picture, or nothing when the resource is no image, encoding yields
    // no data or the size is empty; the paragraph then continues without it. With package_ set it
    // also appends the bytes to attachments_.
    QByteArray picture(const QTextImageFormat& f) {
        const QVariant resource = doc_.resource(QTextDocument::ImageResource, QUrl(f.name()));
        std::optional<QByteArray> data;
        DocImageFormat format = DocImageFormat::png;
        QSize pixels;
        if (resource.metaType() == QMetaType::fromType<DocImage>()) {
            // A reader's picture: its PNG or JPEG bytes as they are.
            const DocImage coded = resource.value<DocImage>();
            data = coded.data;
            format = coded.format;
            pixels = QSize(int(coded.pixelWidth), int(coded.pixelHeight));
        } else {
            QImage image;
            if (resource.canConvert<QImage>()) image = resource.value<QImage>();
            if (image.isNull() && resource.canConvert<QPixmap>()) image = resource.value<QPixmap>().toImage();
            if (image.isNull()) return {};
            // JPEG cannot hold transparency, so an image with an alpha channel is encoded as PNG.
            format = image.hasAlphaChannel() ? DocImageFormat::png : DocImageFormat::jpeg;
            data = ImageCodec::encode(image, format, 0.9);
            pixels = image.size();
        }
        if (!data || data->isEmpty() || pixels.isEmpty()) return {};
        // Without a width in the format, pixels count as 1/96 inch, or 0.75 point: 100 pixels
        // become 75 points and 1500 twips. Height falls back separately.
        const double width = f.width() > 0 ? pointsFrom(f.width()) : pixels.width() * 0.75;
        const double height = f.height() > 0 ? pointsFrom(f.height()) : pixels.height() * 0.75;
        if (package_) {
            // Numbered from the attachments so far, so names are distinct: the first PNG is
            // image1.png. The same name goes into \NeXTGraphic and the attachment list, which is
            // how the two are matched.
            const QString name = QStringLiteral("image%1.%2").arg(attachments_.size() + 1).arg(fileExtension(format));
            attachments_.emplace_back(name, *data);
            return "{{\\NeXTGraphic " + text(name) + " \\width" + num(width * 20) + " \\height" + num(height * 20) +
                   "}\\u-4?}";
        }
        QByteArray out = "{\\pict";
        out += format == DocImageFormat::png ? "\\pngblip" : "\\jpegblip";
        out += "\\picw" + QByteArray::number(pixels.width()) + "\\pich" + QByteArray::number(pixels.height());
        out += "\\picwgoal" + num(width * 20) + "\\pichgoal" + num(height * 20) + "\n";
        const QByteArray hex = data->toHex();
        // Breaks the hex into lines of 128 digits, 64 bytes of picture each; readers ignore line
        // breaks inside picture data.
        for (qsizetype i = 0; i < hex.size(); i += 128) out += hex.mid(i, 128) + '\n';
        return out + "}";
    }

    // The marker that attributedString() puts at the start of a list paragraph.
    static qsizetype markerLength(const QString& blockText) {
        static const QRegularExpression marker(QStringLiteral("^\\t[^\\t]{0,8}\\t"));
        const QRegularExpressionMatch m = marker.match(blockText);
        return m.hasMatch() ? m.capturedLength() : 0;
    }

    // Appends the paragraph without its ending, because the caller decides between \par, \cell and
    // the close of a footnote. \pard\plain first clears what the previous paragraph set. In a
    // table cell outline level and list membership are left out, so a list marker there stays as
    // plain text.
    void paragraph(const QTextBlock& block, bool inTable) {
        const QTextBlockFormat f = block.blockFormat();
        // An alias, not a separate buffer: note() appends to body_ directly in the middle of the
        // loop below, and its output must land between the runs written here.
        QByteArray& out = body_;
        out += "\\pard\\plain";
        if (inTable) out += "\\intbl";
        const Qt::Alignment a = f.alignment();
        out += (a & Qt::AlignJustify)   ? "\\qj"
               : (a & Qt::AlignHCenter) ? "\\qc"
               : (a & Qt::AlignRight)   ? "\\qr"
                                        : "\\ql";
        out += "\\li" + twips(f.leftMargin()) + "\\ri" + twips(f.rightMargin()) + "\\fi" + twips(f.textIndent());
        out += "\\sb" + twips(f.topMargin()) + "\\sa" + twips(f.bottomMargin());
        // Outline levels count from 0 and end at 8: heading level 1 becomes 0, and anything from 9
        // up becomes 8.
        if (f.headingLevel() > 0 && !inTable)
            out += "\\outlinelevel" + QByteArray::number(std::min(f.headingLevel(), 9) - 1);
        if (f.hasProperty(AttributedText::kPageBreak)) out += "\\pagebb";
        // A horizontal rule is expressed as a bottom border on its paragraph.
        if (f.hasProperty(AttributedText::kRuleBlock)) out += "\\brdrb\\brdrs\\brdrw15\\brsp20";
        qsizetype skip = 0;
        const int listLevel = f.intProperty(AttributedText::kListLevel);
        if (listLevel > 0 && !inTable) {
            usesLists_ = true;
            const bool ordered =
                f.stringProperty(AttributedText::kListMarkerFormat) == QLatin1String(AttributedText::kMarkerDecimal);
            // \ls1 is the numbered list and \ls2 the bulleted one of listTables(). \ilvl starts at
            // 0, so list level 1 becomes 0, and levels deeper than nine share the last.
            out += (ordered ? "\\ls1" : "\\ls2") + QByteArray("\\ilvl") +
                   QByteArray::number(std::clamp(listLevel - 1, 0, 8));
            // The marker moves into \listtext, which readers that know lists replace with their
            // own numbering. It is therefore cut from the text below, or it would show twice. For
            // "\t1.\t" the inner part is mid(1, 2), "1.".
            skip = markerLength(block.text());
            if (skip > 0) {
                const QString marker = block.text().mid(1, skip - 2);
                out += " {\\listtext\\tab " + text(marker) + "\\tab}";
            } else {
                out += ' ';
            }
        } else {
            out += ' ';
        }
        qsizetype position = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            QString t = fragment.text();
            const qsizetype length = t.size();
            // The marker may spread over several fragments. With skip 4 and a first fragment of 2
            // characters, that fragment is emptied and the next loses 2 more. position advances by
            // the untrimmed length, so the count stays right.
            if (position < skip) t = t.mid(std::min(length, skip - position));
            position += length;
            const QTextCharFormat cf = fragment.charFormat();
            if (cf.isImageFormat()) {
                out += picture(cf.toImageFormat());
                continue;
            }
            if (t.isEmpty()) continue;
            if (cf.hasProperty(AttributedText::kNoteMark)) {
                note(cf, t, f.hasProperty(AttributedText::kNoteText));
                continue;
            }
            QByteArray run = "{" + charControls(cf) + text(t) + "}";
            if (cf.isAnchor()) {
                // A target the filter declines leaves the run as ordinary text without a field.
                if (const auto target = LinkFilter::writableTarget(cf.anchorHref())) {
                    QString quoted = *target;
                    // Escaping happens twice: here for the field instruction, where a backslash is
                    // an escape and a quote would end the argument, then in text() for RTF. One
                    // backslash in the target is four in the file.
                    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("%22"));
                    run = "{\\field{\\*\\fldinst{HYPERLINK \"" + text(quoted) + "\"}}{\\fldrslt" + run + "}}";
                }
            }
            out += run;
        }
    }

    // A note's reference mark as the number the reader counts (\chftn), followed by the note
    // with its paragraphs, the first opening with the same mark; within a note's text, its
    // mark. A note referred to again is its number, raised.
    void note(const QTextCharFormat& f, const QString& shown, bool inNote) {
        const QByteArray mark = "{" + charControls(f) + "\\super\\chftn}";
        if (inNote) {
            body_ += mark;
            return;
        }
        const int key = f.intProperty(AttributedText::kNoteMark);
        // The insertion both tests and records the first reference; writtenAsNote() later relies
        // on this record to leave the note's blocks out of the body.
        if (!written_.insert(key).second) {
            body_ += "{" + charControls(f) + "\\super " + text(shown) + "}";
            return;
        }
        body_ += mark + "{\\footnote";
        const auto it = notes_.find(key);
        // A reference whose note has no blocks still gets a footnote holding just its mark, so the
        // reader's count of notes stays in step.
        if (it == notes_.end()) {
            body_ += "\\pard\\plain{\\super\\chftn}}";
            return;
        }
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            // \par separates the note's paragraphs; the last is ended by the closing brace,
            // avoiding an empty paragraph at the end.
            if (i > 0) body_ += "\\par\n";
            paragraph(it->second[i], false);
        }
        body_ += "}";
    }

    // Blocks of the notes after the body that were written as notes where the text refers to
    // them, and the rule above them once every note was.
    bool writtenAsNote(const QTextBlock& block) const {
        const QTextBlockFormat f = block.blockFormat();
        if (!f.hasProperty(AttributedText::kNoteText)) return false;
        const int key = f.intProperty(AttributedText::kNoteText);
        if (key >= 0) return written_.count(key) > 0;
        return std::all_of(notes_.begin(), notes_.end(), [&](const auto& n) { return written_.count(n.first) > 0; });
    }

    // Each row is written as its definition, with one \cellx for each grid column, followed by the
    // same number of \cell entries. The two counts must agree, or contents would shift into the
    // wrong columns.
    void table(const QTextTable& t) {
        const int columns = std::max(1, t.columns());
        // Columns are equally wide, and \cellx gives a right edge rather than a width: three
        // columns end at 3000, 6000 and 9000.
        const int width = kTableWidth / columns;
        for (int r = 0; r < t.rows(); ++r) {
            body_ += "\\trowd\\trgaph108\\trleft0";
            for (int c = 0; c < columns; ++c) {
                // For a position covered by a span, cellAt() returns the spanning cell, whose own
                // row or column then differs from r or c. A cell over columns 0 and 1 gives \clmgf
                // at 0 and \clmrg at 1; one over two rows gives \clvmgf above and \clvmrg below.
                const QTextTableCell cell = t.cellAt(r, c);
                if (cell.row() != r)
                    body_ += "\\clvmrg";
                else if (cell.column() != c)
                    body_ += "\\clmrg";
                else if (cell.columnSpan() > 1)
                    body_ += "\\clmgf";
                if (cell.row() == r && cell.rowSpan() > 1 && cell.column() == c) body_ += "\\clvmgf";
                body_ +=
                    "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw"
                    "10";
                body_ += "\\cellx" + QByteArray::number(width * (c + 1));
            }
            body_ += '\n';
            for (int c = 0; c < columns; ++c) {
                const QTextTableCell cell = t.cellAt(r, c);
                // Covered positions still need an empty cell to match their \cellx; the content is
                // written once, at the span's top left position.
                if (cell.row() != r || cell.column() != c) {
                    body_ += "\\pard\\plain\\intbl\\cell\n";
                    continue;
                }
                const std::vector<QTextBlock> blocks = AttributedBuilder::blocksOf(cell);
                for (std::size_t i = 0; i < blocks.size(); ++i) {
                    if (i > 0) body_ += "\\par\n";
                    paragraph(blocks[i], true);
                }
                if (blocks.empty()) body_ += "\\pard\\plain\\intbl ";
                // \cell also ends the cell's last paragraph, so \par goes only between paragraphs.
                body_ += "\\cell\n";
            }
            body_ += "\\row\n";
        }
    }

    // Each step of the iterator is either a child frame or a block. Frames other than tables are
    // entered and their content written in place, with no trace of the frame itself.
    void walk(const QTextFrame::iterator& begin, const QTextFrame::iterator& end) {
        for (auto it = begin; it != end; ++it) {
            if (const QTextFrame* child = it.currentFrame()) {
                if (const auto* t = qobject_cast<const QTextTable*>(child))
                    table(*t);
                else
                    walk(child->begin(), child->end());
            } else if (it.currentBlock().isValid()) {
                if (writtenAsNote(it.currentBlock())) continue;
                paragraph(it.currentBlock(), false);
                body_ += "\\par\n";
            }
        }
    }

    // Two lists of nine levels: numbered (\ls1) and bulleted (\ls2).
    static QByteArray listTables() {
        QByteArray out = "{\\*\\listtable";
        for (int list = 1; list <= 2; ++list) {
            out += "{\\list\\listtemplateid" + QByteArray::number(list) + "\\listhybrid";
            for (int level = 0; level < 9; ++level) {
                // Each level is indented 440 twips, or 22 points, further: 440 for the first and
                // 3960 for the ninth.
                const QByteArray indent = QByteArray::number(440 * (level + 1));
                if (list == 1) {
                    // The level text starts with its length: \'02 covers the number's placeholder,
                    // given as the level's index, and the full stop. \levelnumbers says the
                    // placeholder is at position 1. The literal 0 before the index makes two hex
                    // digits, which works because levels stay below ten.
                    out +=
                        "{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1"
                        "{\\leveltext\\'02\\'0" +
                        QByteArray::number(level) + ".;}{\\levelnumbers\\'01;}\\fi-360\\li" + indent + "}";
                } else {
                    out +=
                        "{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1"
                        "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}\\fi-360\\li" +
                        indent + "}";
                }
            }
            out += "{\\listname ;}\\listid" + QByteArray::number(list) + "}";
        }
        out +=
            "}\n{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
            "{\\listoverride\\listid2\\listoverridecount0\\ls2}}\n";
        return out;
    }

    const QTextDocument& doc_;
    const bool package_;
    // Position is the font number used in the body.
    std::vector<QString> fonts_;
    std::vector<QColor> colours_;
    QByteArray body_;
    bool usesLists_ = false;
    // File name and bytes of each picture, filled only when package_ is set.
    std::vector<std::pair<QString, QByteArray>> attachments_;
    // The blocks of each note's text by its kNoteText, and the notes written so far.
    std::map<int, std::vector<QTextBlock>> notes_;
    // Keys of notes whose first reference has been met, shared by note() and writtenAsNote().
    std::set<int> written_;
};

}  // namespace

QByteArray rtf(const QTextDocument& text) { return Writer(text, false).run().rtf; }

Package rtfd(const QTextDocument& text) { return Writer(text, true).run(); }

}  // namespace zelk::RTFWriter
