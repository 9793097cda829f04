#include "ZelkPDF/Pagination/PDFRenderer.h"

#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkPDF/Pagination/PdfFixup.h"
#include "ZelkPDF/Pagination/TableGrid.h"
#include "ZelkPlatform/Fonts/Fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace zelk::PDFRenderer {

namespace {

// The text is laid out on the writer at two device pixels a point. Qt sets a font at a whole
// number of device pixels: at its format unit of 1/96 inch, 11 pt would be set at 11.25 pt and
// every line of it 2% wider than the word processor's, where at 144 dpi every size in half
// points (all a word processor offers) is set as it is. The layout's lengths are 32-bit
// fixed-point device pixels, which at this resolution still reach over 20,000 pages.
constexpr int kResolution = 144;
constexpr double kPx = kResolution / 72.0;

// Qt scales the lengths of a format from its unit to the device's pixels, all but a block's
// left and right margins and its first-line indent, which it takes as device pixels: those
// are scaled here, in every block of the document, tables' cells included.
void marginsToDevice(QTextDocument& doc) {
    constexpr double scale = kResolution / 96.0;
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (f.leftMargin() == 0 && f.rightMargin() == 0 && f.textIndent() == 0) continue;
        f.setLeftMargin(f.leftMargin() * scale);
        f.setRightMargin(f.rightMargin() * scale);
        f.setTextIndent(f.textIndent() * scale);
        QTextCursor c(b);
        c.setBlockFormat(f);
    }
    edit.endEditBlock();
}

std::vector<int> breakPositions(const QTextDocument& text) {
    std::vector<int> positions;
    for (QTextBlock b = text.begin(); b.isValid(); b = b.next())
        if (b.position() >= 1 && b.blockFormat().hasProperty(AttributedText::kPageBreak))
            positions.push_back(b.position());
    return positions;
}

// The frame directly below the root that holds the position (a table), or nothing.
QTextFrame* topLevelFrameAt(QTextDocument& doc, int position) {
    QTextCursor c(&doc);
    c.setPosition(position);
    QTextFrame* frame = c.currentFrame();
    QTextFrame* root = doc.rootFrame();
    if (!frame || frame == root) return nullptr;
    while (frame->parentFrame() && frame->parentFrame() != root) frame = frame->parentFrame();
    return frame;
}

// Links that the link filter refuses become plain text; the others carry the filtered target.
void filterLinks(QTextDocument& doc) {
    struct Change {
        int start, length;
        std::optional<QString> href;
    };
    std::vector<Change> changes;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isAnchor() && !cf.hasProperty(QTextFormat::AnchorHref)) continue;
            const QString href = cf.anchorHref();
            std::optional<QString> safe = href.isEmpty() ? std::nullopt : HTMLWriter::safeHref(href);
            if (safe && *safe == href) continue;
            changes.push_back({f.position(), f.length(), safe});
        }
    }
    for (const Change& change : changes) {
        QTextCursor c(&doc);
        c.setPosition(change.start);
        c.setPosition(change.start + change.length, QTextCursor::KeepAnchor);
        QTextCharFormat cf = c.charFormat();
        if (change.href) {
            cf.setAnchorHref(*change.href);
        } else {
            cf.setAnchor(false);
            cf.clearProperty(QTextFormat::AnchorHref);
            cf.clearProperty(QTextFormat::AnchorName);
        }
        c.setCharFormat(cf);
    }
}

struct Layout {
    std::vector<int> pages;  // the layout's page index of every page to draw, in order
    bool truncated = false;
    bool cancelled = false;
};

// Characters laid out between two questions whether the run was cancelled.
constexpr int kLayoutStep = 2000;

// Cells of one table that Qt lays out at a time (about a quarter of a second in a debug
// build): a longer table of a model is set as several tables of whole rows, one after the other.
constexpr std::int64_t kTableCellsPerPart = 4000;

// Characters whose shaped glyphs are kept from the layout until the pages are drawn.
constexpr int kCachedCharacters = 1'000'000;

// Lays the document out a stretch of top-level blocks at a time (a table as one stretch),
// asking between stretches whether the run was cancelled; false when it was. Qt lays out
// lazily, so each stretch costs only its own text.
bool layOut(QTextDocument& doc, const Cancelled& cancelled) {
    if (!cancelled) return true;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    int asked = 0;
    for (QTextFrame::iterator it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        QTextBlock block = it.currentBlock();
        if (QTextFrame* frame = it.currentFrame()) block = doc.findBlock(frame->lastPosition() + 1);
        if (!block.isValid()) continue;
        const int end = block.position() + block.length();
        if (end - asked < kLayoutStep) continue;
        layout->blockBoundingRect(block);
        asked = end;
        if (cancelled()) return false;
    }
    return true;
}

// The most pages (as first laid out) of a text whose paragraphs keep two lines on either side
// of a page's end.
constexpr int kKeepTwoLinesPages = 80;

// The least text laid out again after a change, in characters.
constexpr int kRelayoutSpan = 8000;

// The page a layout position falls on.
int pageAt(double y, double pageHeightPx) { return static_cast<int>(std::floor(y / pageHeightPx + 1e-6)); }

// The paragraphs of the text flow that ask for it (kKeepTwoLines) leave at least two lines at
// a page's foot and two at the top of the next, as a word processor keeps widows and orphans
// off its pages: a paragraph with a single line at the foot moves to the next page whole, and
// one with a single line at the top of the next page gives it the line before it, or moves
// whole when it would keep fewer than two. A justified paragraph moves whole, as its line at
// the foot would end unjustified. Only the first page end of a paragraph is looked at.
// A paragraph of these that begins a page begins it at the page's top, without the space
// below the paragraph before it, which Qt carries over the page's end, or its own above it.
// From the top down, the text after each change is laid out again before it is looked at;
// true when anything changed.
bool keepTwoLines(QTextDocument& doc, double pageHeightPx) {
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    QTextFrame* root = doc.rootFrame();
    bool changed = false;
    // The text from a change to some pages beyond it laid out again, as far as the next change
    // can come: Qt lays out again only what is marked, and the whole rest after every change
    // would cost the square of the pages. Three pages of the document's average text, at least
    // kRelayoutSpan characters.
    const int span = std::max(kRelayoutSpan, 3 * doc.characterCount() / std::max(doc.pageCount(), 1));
    const auto relayOut = [&](int from) {
        doc.markContentsDirty(from, std::min(span, std::max(doc.characterCount() - from, 0)));
    };
    // The paragraph starts the next page, after the paragraph before it kept no space below.
    const auto beginPage = [&](const QTextBlock& block) {
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        format.setTopMargin(0);
        QTextCursor(block).setBlockFormat(format);
        int from = block.position();
        if (const QTextBlock before = block.previous();
            before.isValid() && before.blockFormat().bottomMargin() > 0 && QTextCursor(before).currentFrame() == root) {
            QTextBlockFormat f = before.blockFormat();
            f.setBottomMargin(0);
            QTextCursor(before).setBlockFormat(f);
            from = before.position();
        }
        relayOut(from);
        changed = true;
    };
    int endPage = 0;  // the page the text before the current paragraph ends on
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            endPage = pageAt(layout->frameBoundingRect(frame).bottom() - 1, pageHeightPx);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid()) continue;
        layout->blockBoundingRect(block);  // laid out up to here
        const QTextLayout* lines = block.layout();
        const int count = lines ? lines->lineCount() : 0;
        if (count == 0) continue;
        // A line is on the page of its baseline: a line of a fixed height lower than its font's
        // reaches above the page's top.
        const auto baseline = [&](int i) {
            const QTextLine line = lines->lineAt(i);
            return lines->position().y() + line.y() + line.ascent();
        };
        const auto pageOf = [&](int i) { return pageAt(baseline(i), pageHeightPx); };
        const int previousEnd = endPage;
        int first = pageOf(0);
        endPage = pageOf(count - 1);
        if (!block.blockFormat().boolProperty(AttributedText::kKeepTwoLines)) continue;
        if (it != root->begin() && first > previousEnd &&
            !(block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) {
            // Moved on by the page's end, maybe below space that Qt carried over it.
            beginPage(block);
            layout->blockBoundingRect(block);
            first = pageOf(0);
            endPage = pageOf(count - 1);
        }
        int foot = 1;  // lines on the first page
        while (foot < count && pageOf(foot) == first) ++foot;
        int next = foot;  // lines up to the end of the next page
        while (next < count && pageOf(next) == pageOf(foot)) ++next;
        int keep = foot;
        if (foot < count && next == count && next - foot < 2) keep = foot - (2 - (next - foot));
        const bool pageTop = first > previousEnd || it == root->begin();
        if (foot == count || (keep == foot && keep >= 2) || (pageTop && keep < 2)) continue;
        QTextBlockFormat format = block.blockFormat();
        if (keep < 2 || (format.alignment() & Qt::AlignJustify) != 0) {
            beginPage(block);
            continue;
        }
        // The paragraph's last lines go on as a paragraph of their own at the top of the next
        // page: without the first line's indent or space above, and marking no new section.
        // The lines before keep no space below.
        QTextBlockFormat rest = format;
        rest.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        rest.setTopMargin(0);
        rest.setTextIndent(0);
        rest.clearProperty(AttributedText::kSectionStart);
        rest.clearProperty(AttributedText::kPageBreak);
        format.setBottomMargin(0);
        QTextCursor c(block);
        c.setBlockFormat(format);
        c.setPosition(block.position() + lines->lineAt(keep).textStart());
        c.insertBlock(rest);
        relayOut(block.position());
        changed = true;
    }
    return changed;
}

// The top of a row of a table as laid out: its cells' first blocks less their place in the cell
// and the cells' padding, as the grid takes it.
double rowTop(const QTextDocument& doc, QAbstractTextDocumentLayout* layout, const QTextTable& table, int row) {
    double top = std::numeric_limits<double>::max();
    for (int c = 0; c < table.columns(); ++c) {
        const QTextTableCell cell = table.cellAt(row, c);
        if (!cell.isValid() || cell.row() != row || cell.column() != c) continue;
        const QTextBlock first = doc.findBlock(cell.firstPosition());
        const double offset = first.layout() ? first.layout()->position().y() : 0.0;
        top = std::min(
            top, layout->blockBoundingRect(first).top() - offset - cell.format().toTableCellFormat().topPadding());
    }
    return top;
}

// A stretch of the document's height that its page leaves out, the text below it moving up.
struct Cut {
    double top = 0;
    double bottom = 0;
};

// A later part of a long table begins with a copy of the header rows, which the layout repeats
// at the top of every page the part runs onto. Where the part begins within a page, below the
// part before it (which has the header at the top of that page), the copy would stand in the
// middle of the page as well: it is cut out of that page, the part's rows there following the
// rows of the part before, and the page ends that much higher. By the page it stands on.
std::map<int, std::vector<Cut>> headerCopies(const QTextDocument& doc, double pageHeightPx) {
    std::map<int, std::vector<Cut>> cuts;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const auto* part = qobject_cast<const QTextTable*>(frames[i]);
        auto* before = qobject_cast<QTextTable*>(frames[i - 1]);
        if (!part || !before || before->format().headerRowCount() <= 0) continue;
        const int header = part->format().intProperty(AttributedText::kTableHeaderCopy);
        if (header <= 0 || header >= part->rows()) continue;
        // From the end of the part before, the space between them included (the box of a table
        // that Qt took to a new page may reach a little below its last row).
        const double first = rowTop(doc, layout, *part, 0);
        const double top = std::min(layout->frameBoundingRect(before).bottom(), first);
        const double bottom = rowTop(doc, layout, *part, header);
        const double page = std::floor(first / pageHeightPx + 1e-6);
        // The copy that begins a page is the header of that page.
        if (!(bottom > top) || top < page * pageHeightPx + 1 || bottom > (page + 1) * pageHeightPx) continue;
        cuts[static_cast<int>(page)].push_back({top, bottom});
    }
    for (auto& [page, list] : cuts)
        std::sort(list.begin(), list.end(), [](const Cut& a, const Cut& b) { return a.top < b.top; });
    return cuts;
}

// Each piece starts on a new page and fills at most maxPages pages. A piece begins its page as
// the document begins its first one: without the space above its first block, which the layout
// would otherwise keep at the top of the new page. All breaks are set in one edit, so the
// document is laid out once more instead of once per break.
Layout paginate(QTextDocument& doc, const std::vector<Piece>& pieces, double pageHeightPx, std::int64_t maxPages,
                const Cancelled& cancelled) {
    std::vector<QTextFrame*> tablesAt;
    std::vector<QTextBlock> blocksAt;  // the first block of each piece after the first, but a table
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        const int start = pieces[k].start;
        if (!topLevelFrameAt(doc, start - 1)) {
            QTextCursor c(&doc);
            c.setPosition(start - 1);
            QTextBlockFormat bf = c.blockFormat();
            bf.setBottomMargin(0);
            c.setBlockFormat(bf);
        }
        if (QTextFrame* table = topLevelFrameAt(doc, start)) {
            QTextFrameFormat ff = table->frameFormat();
            ff.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            table->setFrameFormat(ff);
            tablesAt.push_back(table);
            blocksAt.emplace_back();
        } else {
            QTextCursor c(&doc);
            c.setPosition(start);
            QTextBlockFormat bf = c.blockFormat();
            bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            bf.setTopMargin(0);
            c.setBlockFormat(bf);
            tablesAt.push_back(nullptr);
            blocksAt.push_back(c.block());
        }
    }
    edit.endEditBlock();

    Layout result;
    if (!layOut(doc, cancelled)) {
        result.cancelled = true;
        return result;
    }
    // Block positions move from here on: the pieces' first blocks are kept as blocks.
    // Qt lays out again only some way beyond a change: the whole text is laid out once more.
    // Each change costs Qt a pass over the rest of the text, which grows with the square of the
    // pages: a longer text keeps the lines where the page ends fall.
    if (doc.pageCount() <= kKeepTwoLinesPages && keepTwoLines(doc, pageHeightPx)) {
        doc.markContentsDirty(0, doc.characterCount());
        if (!layOut(doc, cancelled)) {
            result.cancelled = true;
            return result;
        }
    }
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const int total = std::max(1, doc.pageCount());
    std::vector<int> firstPage{0};
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        double top = 0;
        if (QTextFrame* table = tablesAt[k - 1]) {
            top = layout->frameBoundingRect(table).top();
        } else {
            top = layout->blockBoundingRect(blocksAt[k - 1]).top();
        }
        const int page =
            std::clamp(static_cast<int>(std::floor(top / pageHeightPx + 1e-6)), firstPage.back(), total - 1);
        firstPage.push_back(page);
    }

    for (std::size_t k = 0; k < firstPage.size(); ++k) {
        const int end = k + 1 < firstPage.size() ? firstPage[k + 1] : total;
        int count = end - firstPage[k];
        if (k + 1 == firstPage.size()) count = std::max(count, 1);
        if (count > maxPages) {
            count = static_cast<int>(std::max<std::int64_t>(maxPages, 1));
            result.truncated = true;
        }
        for (int i = 0; i < count; ++i) result.pages.push_back(firstPage[k] + i);
    }
    return result;
}

// The headers and footers of a document's pages, each drawn from a small document of its
// own laid out across the text area, with Word's header tabs: centred in the middle, flush
// right at the end. A paragraph's pictures stand on a line of their own above its text,
// decoded once for all the pages they are drawn on, within the document's picture bounds.
class PageTextPainter {
public:
    PageTextPainter(const std::vector<DocPageTexts>& texts, const DocModel& model, QPaintDevice* device, double widthPt)
        : texts_(texts), device_(device), widthPt_(widthPt) {
        style_.bodySize = model.bodyFontSize;
        style_.contentWidth = widthPt;
        fontName_ = model.bodyFontName;
    }

    bool empty() const { return texts_.empty(); }

    // The section of each page to draw, from where the paragraphs marked as section starts
    // were laid out.
    void placeSections(const QTextDocument& doc, const std::vector<int>& pages, double pageHeightPx) {
        std::vector<std::pair<int, int>> starts;  // layout page, section
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const QVariant section = b.blockFormat().property(AttributedText::kSectionStart);
            if (!section.isValid()) continue;
            const double top = doc.documentLayout()->blockBoundingRect(b).top();
            starts.emplace_back(static_cast<int>(std::floor(top / pageHeightPx + 1e-6)), section.toInt());
        }
        std::stable_sort(starts.begin(), starts.end());
        int section = 0;
        int sectionPage = -1;
        std::size_t next = 0;
        for (int page : pages) {
            while (next < starts.size() && starts[next].first <= page) {
                section = starts[next].second;
                sectionPage = starts[next].first;
                ++next;
            }
            const bool valid = section >= 0 && static_cast<std::size_t>(section) < texts_.size();
            sections_.push_back({valid ? section : 0, page == sectionPage || sectionPage < 0});
            if (sectionPage < 0) sectionPage = page;
        }
    }

    // Draws page n's header above the text area and its footer below it; true when the page
    // has a footer of its own.
    bool draw(QPainter& painter, int n, int total, const PageSetup& setup, double pageH) {
        if (texts_.empty() || static_cast<std::size_t>(n) >= sections_.size()) return false;
        const auto [section, first] = sections_[static_cast<std::size_t>(n)];
        const DocPageTexts& texts = texts_[static_cast<std::size_t>(section)];
        const std::vector<DocParagraph> header = DocPageTexts::filled(texts.headerOf(n + 1, first), n + 1, total);
        const std::vector<DocParagraph> footer = DocPageTexts::filled(texts.footerOf(n + 1, first), n + 1, total);
        if (auto doc = layOut(header)) {
            const double h = doc->size().height() / kPx;
            const double top = std::max(8.0, setup.margins.top - h - 12);
            paint(painter, *doc, setup.margins.left, top, setup.size);
        }
        bool footed = false;
        if (auto doc = layOut(footer)) {
            const double h = doc->size().height() / kPx;
            const double bottom = std::max(8.0, setup.margins.bottom - h - 12);
            paint(painter, *doc, setup.margins.left, pageH - bottom - h, setup.size);
            footed = true;
        }
        return footed;
    }

private:
    std::unique_ptr<QTextDocument> layOut(const std::vector<DocParagraph>& paragraphs) {
        bool any = false;
        for (const DocParagraph& p : paragraphs) any = any || !p.isEmpty() || !p.pictures.empty();
        if (!any) return nullptr;
        DocModel model;
        model.bodyFontSize = style_.bodySize;
        model.bodyFontName = fontName_;
        // A paragraph's pictures first stand as object characters of a paragraph before it,
        // which become the pictures once the text is laid out; the text's own object
        // characters, which show nothing, are taken out.
        std::vector<const DocImage*> pictures;
        for (const DocParagraph& p : paragraphs) {
            if (!p.pictures.empty()) {
                const QString marks(qsizetype(p.pictures.size()), QChar::ObjectReplacementCharacter);
                model.blocks.push_back(DocBlock::paragraph(DocParagraph({DocRun(marks)}, p.alignment, p.indent)));
                for (const DocImage& picture : p.pictures) pictures.push_back(&picture);
            }
            DocParagraph text = p;
            text.pictures.clear();
            for (DocRun& run : text.runs) run.text.remove(QChar::ObjectReplacementCharacter);
            if (p.pictures.empty() || !text.isEmpty()) model.blocks.push_back(DocBlock::paragraph(std::move(text)));
        }
        std::unique_ptr<QTextDocument> doc = AttributedConverter::attributedString(model, style_);
        if (!pictures.empty()) placePictures(*doc, pictures);
        const double width = widthPt_ * kPx;
        // Tab positions are format lengths, which the layout scales to the device.
        const double tabWidth = AttributedText::formatLength(widthPt_);
        QList<QTextOption::Tab> tabs;
        tabs << QTextOption::Tab(tabWidth / 2, QTextOption::CenterTab)
             << QTextOption::Tab(tabWidth, QTextOption::RightTab);
        QTextCursor c(doc.get());
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            QTextBlockFormat f = b.blockFormat();
            f.setTopMargin(0);
            f.setBottomMargin(0);
            f.setTabPositions(tabs);
            c.setPosition(b.position());
            c.setBlockFormat(f);
        }
        marginsToDevice(*doc);
        doc->setDocumentMargin(0);
        doc->setUseDesignMetrics(true);
        doc->documentLayout()->setPaintDevice(device_);
        doc->setTextWidth(width);
        return doc;
    }

    // Each object character of the text becomes its picture, in order; one left out (beyond
    // the bounds, or not decodable) leaves an empty line.
    void placePictures(QTextDocument& doc, const std::vector<const DocImage*>& pictures) {
        std::vector<int> positions;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const QString text = b.text();
            for (int i = 0; i < text.size(); ++i)
                if (text[i] == QChar::ObjectReplacementCharacter) positions.push_back(b.position() + i);
        }
        // From the end, so that taking a character out moves none still to come.
        for (std::size_t k = std::min(positions.size(), pictures.size()); k-- > 0;) {
            QTextCursor c(&doc);
            c.setPosition(positions[k]);
            c.setPosition(positions[k] + 1, QTextCursor::KeepAnchor);
            const std::optional<Picture> picture = decoded(*pictures[k]);
            if (!picture) {
                c.removeSelectedText();
                continue;
            }
            doc.addResource(QTextDocument::ImageResource, QUrl(picture->name), QVariant(picture->image));
            QTextImageFormat f;
            f.setName(picture->name);
            f.setWidth(AttributedText::formatLength(picture->width));
            f.setHeight(AttributedText::formatLength(picture->height));
            c.setCharFormat(f);
        }
    }

    struct Picture {
        QString name;
        QImage image;
        double width = 0;  // drawn, in points
        double height = 0;
    };

    // The picture decoded at the size it is drawn, no wider than the text area; the same bytes
    // are decoded once.
    std::optional<Picture> decoded(const DocImage& img) {
        const std::pair<const char*, qsizetype> key{img.data.constData(), img.data.size()};
        if (const auto known = pictures_.find(key); known != pictures_.end()) return known->second;
        std::optional<Picture>& slot = pictures_[key];
        const double scale = std::min(1.0, widthPt_ / std::max(img.displayWidth, 1.0));
        const double w = std::clamp(img.displayWidth * scale, 1.0, 100'000.0);
        const double h = std::clamp(img.displayHeight * scale, 1.0, 100'000.0);
        if (!std::isfinite(w) || !std::isfinite(h)) return slot;
        const std::optional<QSize> stored = PictureDecoder::declaredSize(img.data);
        const std::int64_t storedPixels =
            stored ? std::int64_t(stored->width()) * stored->height()
                   : std::max<std::int64_t>(img.pixelWidth, 1) * std::max<std::int64_t>(img.pixelHeight, 1);
        const QSize limit(int(std::ceil(w * DocLimits::kPictureDensity)),
                          int(std::ceil(h * DocLimits::kPictureDensity)));
        const std::int64_t kept = std::int64_t(limit.width()) * limit.height();
        if (storedPixels > DocLimits::maxDecodedPicturePixels - decodedPixels_ ||
            kept > DocLimits::maxKeptPicturePixels - keptPixels_)
            return slot;
        decodedPixels_ += storedPixels;
        std::optional<QImage> image = PictureDecoder::decodeToFit(img.data, limit);
        if (!image || image->isNull()) return slot;
        keptPixels_ += std::int64_t(image->width()) * image->height();
        slot = Picture{QStringLiteral("zelk-page-picture:%1").arg(pictures_.size()), std::move(*image), w, h};
        return slot;
    }

    // The whole page is the clip, in place of the text area's that the page's text was drawn in.
    static void paint(QPainter& painter, QTextDocument& doc, double left, double top, const Size& page) {
        painter.save();
        painter.setClipRect(QRectF(0, 0, page.width * kPx, page.height * kPx));
        painter.translate(left * kPx, top * kPx);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
    }

    const std::vector<DocPageTexts>& texts_;
    QPaintDevice* device_;
    double widthPt_;
    AttributedConverter::Style style_;
    std::optional<QString> fontName_;
    std::vector<std::pair<int, bool>> sections_;  // per page drawn: section, first page of it
    std::map<std::pair<const char*, qsizetype>, std::optional<Picture>> pictures_;
    std::int64_t decodedPixels_ = 0;
    std::int64_t keptPixels_ = 0;
};

}  // namespace

std::vector<Piece> split(const QTextDocument& text) {
    const int length = std::max(0, text.characterCount() - 1);
    std::vector<Piece> pieces;
    int start = 0;
    for (int position : breakPositions(text)) {
        if (position <= start || position > length) continue;
        pieces.push_back({start, position - start});
        start = position;
    }
    if (length > start) pieces.push_back({start, length - start});
    return pieces;
}

PageSetup defaultSetup(const DocModel& model) {
    PageSetup setup;
    setup.size = DocModel::a4;
    if (model.pageSize && model.pageSize->width > 100 && model.pageSize->height > 100) setup.size = *model.pageSize;
    setup.margins = {62, 60, 62, 60};
    // The source's own margins, where they are no less than 0 and leave a text area of at
    // least an inch each way.
    if (const std::optional<DocInsets>& m = model.pageMargins) {
        const bool finite = std::isfinite(m->top) && std::isfinite(m->left) && std::isfinite(m->bottom) &&
                            std::isfinite(m->right);
        const double top = std::max(m->top, 0.0);
        const double left = std::max(m->left, 0.0);
        const double bottom = std::max(m->bottom, 0.0);
        const double right = std::max(m->right, 0.0);
        if (finite && setup.size.width - left - right >= 72 && setup.size.height - top - bottom >= 72)
            setup.margins = {top, left, bottom, right};
    }
    return setup;
}

namespace {

// Paginates a document of our own, which it changes: links filtered, page breaks set, laid
// out on the writer.
QByteArray render(QTextDocument& doc, const PageSetup& setup, const std::optional<QString>& title, bool pageNumbers,
                  Report* report, std::int64_t maxPagesPerPiece, const Cancelled& cancelled,
                  detail::StageTimes* times = nullptr, const DocModel* model = nullptr) {
    if (report) *report = {};
    QElapsedTimer clock;
    clock.start();
    const auto lap = [&](double detail::StageTimes::*stage) {
        if (times) times->*stage = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        clock.restart();
    };
    const double pageW = std::isfinite(setup.size.width) ? std::max(setup.size.width, 1.0) : 1.0;
    const double pageH = std::isfinite(setup.size.height) ? std::max(setup.size.height, 1.0) : 1.0;
    const Size content = setup.contentSize();
    const double contentW = std::isfinite(content.width) ? std::max(content.width, 1.0) : 1.0;
    const double contentH = std::isfinite(content.height) ? std::max(content.height, 1.0) : 1.0;
    // The layout places its pages in 1/64 pixel steps (page n at n times its rounded page
    // height) and repeats a table's header at the top of each: a page height off that grid
    // moves our pages away from the layout's by a little each page, until the header of the
    // next page comes within this page's clip, some thirty pages into the text. A page height
    // on the grid keeps the two the same on every page.
    const double pageHeightPx = std::max(std::floor(contentH * kPx * 64) / 64, 1.0 / 64);

    QByteArray raw;
    QBuffer buffer(&raw);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("Vantrel"));
    if (!writer.setPageSize(QPageSize(QSizeF(pageW, pageH), QPageSize::Point, QString(), QPageSize::ExactMatch)))
        return {};
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);

    filterLinks(doc);
    marginsToDevice(doc);
    // Blocks keep the glyphs their layout shaped, so that drawing the pages takes them as they
    // are instead of shaping the text a second time. At about 40 bytes a character, only the
    // first kCachedCharacters are kept; the rest is shaped again when drawn.
    int cached = 0;
    for (QTextBlock b = doc.begin(); b.isValid() && cached < kCachedCharacters; b = b.next()) {
        b.layout()->setCacheEnabled(true);
        cached += b.length();
    }
    doc.setDocumentMargin(0);
    doc.setUseDesignMetrics(true);
    // Qt lays a document out when its layout is made, and again for the page size: a null page
    // size until the writer is set keeps the first of these from laying out a leading table
    // (the whole of it) on the screen's metrics, for nothing.
    doc.setPageSize(QSizeF(0, 0));
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setPageSize(QSizeF(contentW * kPx, pageHeightPx));

    const std::vector<Piece> pieces = split(doc);
    const Layout layout = paginate(doc, pieces, pageHeightPx, maxPagesPerPiece, cancelled);
    if (layout.cancelled) {
        if (report) report->cancelled = true;
        return {};
    }
    const int total = static_cast<int>(layout.pages.size());
    static const std::vector<DocPageTexts> noPageTexts;
    PageTextPainter pageTexts(model ? model->pageTexts : noPageTexts, model ? *model : DocModel(), &writer, contentW);
    if (!pageTexts.empty()) pageTexts.placeSections(doc, layout.pages, pageHeightPx);
    lap(&detail::StageTimes::layout);

    const QFont footerFont = Fonts::system(9);
    const QColor footerColor = QColor::fromRgbF(0.45f, 0.45f, 0.45f, 1.0f);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    context.palette.setColor(QPalette::Dark, QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f));

    const TableGrids grids(doc, pageHeightPx, cancelled);
    if (grids.cancelled()) {
        if (report) report->cancelled = true;
        return {};
    }

    const std::map<int, std::vector<Cut>> cuts = headerCopies(doc, pageHeightPx);
    static const std::vector<Cut> noCuts;

    auto drawPage = [&](QPainter& painter, int n) {
        const int page = layout.pages[static_cast<std::size_t>(n)];
        const double pageTop = page * pageHeightPx;
        const auto cut = cuts.find(page);
        const std::vector<Cut>& left = cut == cuts.end() ? noCuts : cut->second;
        // The page in stretches between the cuts, each drawn as far up as the cuts above it
        // took out; without cuts, one stretch.
        double from = pageTop;
        double shift = 0;
        // How far past a cut the grid is drawn: at least a line's width (0.5 pt) on either side,
        // less than a row.
        constexpr double reach = 3;
        for (std::size_t k = 0; k <= left.size(); ++k) {
            const bool last = k == left.size();
            const double to = last ? pageTop + pageHeightPx : left[k].top;
            painter.save();
            // The page's text area, across the whole width of the page: a table row or a picture
            // that runs over the page's end is drawn on this page and on the next, each time
            // clipped to that page's text, never into its margins.
            const double clipTop = setup.margins.top * kPx + (from - pageTop) - shift;
            const double clipBottom = last ? (setup.margins.top + contentH) * kPx : clipTop + (to - from);
            painter.setClipRect(QRectF(0, clipTop, pageW * kPx, clipBottom - clipTop));
            painter.translate(setup.margins.left * kPx, setup.margins.top * kPx - pageTop - shift);
            // Short of the page's end, or the block that starts the next page would be drawn here
            // as well, clipped away but still in the content; short of a cut's edges likewise.
            const double top = k > 0 ? from + 0.25 : from;
            const double bottom = last ? to - 0.5 : to - 0.25;
            context.clip = QRectF(-setup.margins.left * kPx, top, pageW * kPx, bottom - top);
            doc.documentLayout()->draw(&painter, context);
            // The grid's lines at a cut's edges, which the stretches on either side of it
            // draw at the same place, each its own half.
            const double gridTop = k > 0 ? from - reach : top;
            const double gridBottom = last ? bottom : to + reach;
            grids.draw(painter, QRectF(context.clip.left(), gridTop, context.clip.width(), gridBottom - gridTop), kPx);
            painter.restore();
            if (last) break;
            shift += left[k].bottom - left[k].top;
            from = left[k].bottom;
        }
        const bool footed = pageTexts.draw(painter, n, total, setup, pageH);
        if (pageNumbers && total > 1 && !footed) {
            const QString footer = QStringLiteral("%1 / %2").arg(n + 1).arg(total);
            painter.save();
            // The whole page is the clip, as for the headers and footers: the text area's would
            // hide the number in the bottom margin.
            painter.setClipRect(QRectF(0, 0, pageW * kPx, pageH * kPx));
            painter.setFont(footerFont);
            painter.setPen(footerColor);
            const double textH = QFontMetricsF(footerFont, painter.device()).height();
            const double top = (pageH - setup.margins.bottom / 2) * kPx - textH / 2;
            painter.drawText(QRectF(0, top, pageW * kPx, textH), Qt::AlignHCenter | Qt::AlignTop, footer);
            painter.restore();
        }
    };

    PdfFixup::Options fixup;
    fixup.title = title;
    fixup.pageSize = Size{pageW, pageH};
    {
        // One pass draws on the writer through the recorder, which keeps the text items for
        // the fix-up pass.
        QPainter pdfPainter;
        if (!pdfPainter.begin(&writer)) return {};
        PdfFixup::TextRecorder recorder(writer, &pdfPainter);
        QPainter painter(&recorder);
        painter.setRenderHint(QPainter::LosslessImageRendering);
        for (int n = 0; n < total; ++n) {
            if (n > 0 && cancelled && cancelled()) {
                if (report) report->cancelled = true;
                return {};
            }
            if (n > 0 && !writer.newPage()) return {};
            drawPage(painter, n);
            fixup.drawnText.push_back(recorder.takeItems());
        }
        painter.end();
        pdfPainter.end();
    }
    buffer.close();
    lap(&detail::StageTimes::draw);

    fixup.cancelled = cancelled;
    std::optional<QByteArray> fixed = PdfFixup::apply(raw, fixup);
    lap(&detail::StageTimes::fixup);
    if (!fixed) {
        if (report && cancelled && cancelled()) report->cancelled = true;
        return {};
    }
    if (report) *report = {total, layout.truncated};
    return *fixed;
}

}  // namespace

QByteArray pdfData(const QTextDocument& text, const PageSetup& setup, const std::optional<QString>& title,
                   bool pageNumbers, Report* report, const Cancelled& cancelled) {
    return detail::pdfData(text, setup, title, pageNumbers, report, kMaxPagesPerPiece, cancelled);
}

QByteArray detail::pdfData(const QTextDocument& text, const PageSetup& setup, const std::optional<QString>& title,
                           bool pageNumbers, Report* report, std::int64_t maxPagesPerPiece, const Cancelled& cancelled,
                           StageTimes* times) {
    std::unique_ptr<QTextDocument> doc(text.clone());
    doc->setUndoRedoEnabled(false);
    return render(*doc, setup, title, pageNumbers, report, maxPagesPerPiece, cancelled, times);
}

QByteArray pdfData(const DocModel& model, const std::optional<PageSetup>& setup, bool pageNumbers, Report* report,
                   const Cancelled& cancelled) {
    const PageSetup page = setup ? *setup : defaultSetup(model);
    AttributedConverter::Style style;
    style.bodySize = model.bodyFontSize;
    style.contentWidth = page.contentSize().width;
    style.contentHeight = page.contentSize().height;
    style.sourceSpacing = true;
    style.tableCellsPerPart = kTableCellsPerPart;
    const std::unique_ptr<QTextDocument> text = AttributedConverter::attributedString(model, style, nullptr, cancelled);
    if (!text) {
        if (report) *report = {0, false, true};
        return {};
    }
    return render(*text, page, model.title, pageNumbers, report, kMaxPagesPerPiece, cancelled, nullptr, &model);
}

}  // namespace zelk::PDFRenderer
