/*
 * Turns a document model into one complete HTML page held in a string, with the style sheet and
 * the pictures embedded. The page body is gathered as a list of lines: header text, blocks in
 * order, footer text, then notes; the lines are joined at the end between a fixed head and the
 * closing tags. Text from the model passes through the escaping function before it enters markup,
 * and inline text of blocks, cells and notes shares one run-by-run path. Lists are the one
 * stateful part: a stack of open lists remembers which line holds each unfinished item.
 */
#include "ZelkDoc/HTML/HTMLWriter.h"

#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Base/PreferredLanguage.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <string>

namespace zelk::HTMLWriter {

namespace {

// From the end of the title element through the body's start tag and its line feed.
const QString& fixedHead() {
    // Built once and shared by later calls. It starts by closing the title element, so string()
    // must have written the opening tag and the title just before it. The page-break rule pairs
    // with the class that string() writes for page breaks.
    static const QString head = QStringLiteral(
        "</title>\n"
        "<style>\n"
        ":root { color-scheme: light dark; }\n"
        "body { font: 16px/1.75 system-ui, \"Noto Sans CJK JP\", \"IPAexGothic\", \"DejaVu Sans\", "
        "\"Hiragino Sans\", \"Yu Gothic\", Arial, sans-serif; max-width: 46rem; margin: 3rem auto; "
        "padding: 0 1.25rem; }\n"
        "h1, h2, h3, h4 { line-height: 1.35; margin: 2em 0 .6em; }\n"
        "h1 { font-size: 1.8rem; } h2 { font-size: 1.4rem; } h3 { font-size: 1.15rem; }\n"
        "table { border-collapse: collapse; margin: 1.2em 0; font-size: .95em; }\n"
        "th, td { border: 1px solid #c8c8cc; padding: .35em .7em; vertical-align: top; }\n"
        "th { background: rgba(127,127,127,.12); text-align: left; }\n"
        "pre { background: rgba(127,127,127,.1); padding: .9em 1em; overflow-x: auto; border-radius: 6px; }\n"
        "code { font-family: ui-monospace, \"DejaVu Sans Mono\", \"Noto Sans Mono CJK JP\", Menlo, monospace; "
        "font-size: .9em; }\n"
        "blockquote { margin: 1em 0; padding-left: 1em; border-left: 3px solid #c8c8cc; color: #6e6e73; }\n"
        "figure { margin: 1.4em 0; } img { max-width: 100%; height: auto; }\n"
        ".page-break { break-after: page; height: 0; }\n"
        "hr { border: 0; border-top: 1px solid #c8c8cc; margin: 2em 0; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n");
    return head;
}

// The result begins with a space, so callers append it straight to a tag name. Left gives nothing
// because the style sheet leaves text at its default side, which keeps ordinary paragraphs free of
// attributes.
QString alignmentAttribute(DocAlignment alignment) {
    switch (alignment) {
        case DocAlignment::left:
            return QString();
        case DocAlignment::center:
            return QStringLiteral(" style=\"text-align:center\"");
        case DocAlignment::right:
            return QStringLiteral(" style=\"text-align:right\"");
        case DocAlignment::justify:
            return QStringLiteral(" style=\"text-align:justify\"");
    }
    // Reached only by a value outside the enumerators; it is treated like left.
    return QString();
}

// A paragraph's alignment and, in a text box, the box's fill and outline around it, so that
// text coloured for the box (white on a dark fill) stays readable.
QString paragraphAttribute(const DocParagraph& p) {
    // The declarations are collected first because an element may carry just one style attribute;
    // a box and an alignment must share it.
    QStringList styles;
    const QString aligned = alignmentAttribute(p.alignment);
    // Takes what stands between the first pair of quotes: style="text-align:center" yields
    // text-align:center, ready to be joined with the box's declarations.
    if (!aligned.isEmpty()) styles << aligned.section(u'"', 1, 1);
    if (p.box) {
        if (p.box->fill) styles << QStringLiteral("background-color:#") + p.box->fill->hex();
        if (p.box->outline) styles << QStringLiteral("border:1px solid #") + p.box->outline->hex();
        if (p.box->fill || p.box->outline) styles << QStringLiteral("padding:0.3em 0.5em");
    }
    if (styles.isEmpty()) return QString();
    return QStringLiteral(" style=\"") + styles.join(u';') + u'"';
}

// Works on its own copy, so the model keeps its bold runs. Headings use it because browsers
// already show h1 to h6 in bold, and strong elements inside would add nothing.
std::vector<DocRun> withoutBold(std::vector<DocRun> runs) {
    for (DocRun& run : runs) run.bold = false;
    return runs;
}

// Wraps the text from the inside out: code first, then emphasis, raised or lowered position,
// colours, and the link outermost. A bold linked run becomes an a element around strong. Each step
// wraps the result of the one before, so changing the order changes the nesting.
QString runMarkup(const DocRun& run) {
    // A note's mark: its number, raised, linking to the note after the body.
    if (run.note && *run.note >= 0) {
        // Note indexes count from 0 and shown numbers from 1: note 0 links to #fn1, the id that
        // string() gives the first note. The run's own text and styling are not written for a
        // mark.
        const QString n = QString::number(*run.note + 1);
        return QStringLiteral("<sup><a href=\"#fn") + n + QStringLiteral("\">") + n + QStringLiteral("</a></sup>");
    }
    // Escaping has to come before the line feeds are replaced; the other way round the br tags
    // would be escaped and appear as text.
    QString s = escape(run.text);
    s.replace(u'\n', QStringLiteral("<br>"));
    if (run.code) s = QStringLiteral("<code>") + s + QStringLiteral("</code>");
    if (run.bold) s = QStringLiteral("<strong>") + s + QStringLiteral("</strong>");
    if (run.italic) s = QStringLiteral("<em>") + s + QStringLiteral("</em>");
    if (run.underline) s = QStringLiteral("<u>") + s + QStringLiteral("</u>");
    if (run.strikethrough) s = QStringLiteral("<s>") + s + QStringLiteral("</s>");
    if (run.baseline == DocRun::Baseline::superscript) s = QStringLiteral("<sup>") + s + QStringLiteral("</sup>");
    if (run.baseline == DocRun::Baseline::subscript) s = QStringLiteral("<sub>") + s + QStringLiteral("</sub>");
    QStringList styles;
    // A nearly black colour is left out so that the text follows the page's colour scheme; written
    // out, it would be hard to read on a dark background.
    if (run.color && !run.color->isNearlyBlack()) styles << QStringLiteral("color:#") + run.color->hex();
    if (run.highlight) styles << QStringLiteral("background:#") + run.highlight->hex();
    if (!styles.isEmpty())
        s = QStringLiteral("<span style=\"") + styles.join(u';') + QStringLiteral("\">") + s +
            QStringLiteral("</span>");
    // When the filter yields no target, the run keeps its text and styling and simply has no link
    // around it.
    if (run.link)
        if (const auto href = safeHref(*run.link))
            s = QStringLiteral("<a href=\"") + escape(*href) + QStringLiteral("\">") + s + QStringLiteral("</a>");
    return s;
}

// The picture's bytes go into the address itself as base64, so the page needs no file beside it.
// Only the width is written; the style sheet's automatic height keeps the proportions. A missing
// alternative text becomes an empty alt attribute.
QString imageMarkup(const DocImage& image) {
    const std::int64_t width = SafeInt::round(image.displayWidth, 0, 100000);
    return QStringLiteral("<img src=\"data:") + mimeType(image.format) + QStringLiteral(";base64,") +
           QString::fromLatin1(image.data.toBase64()) + QStringLiteral("\" width=\"") + QString::number(width) +
           QStringLiteral("\" alt=\"") + escape(image.altText.value_or(QString())) + QStringLiteral("\">");
}

// A cell paragraph: its pictures, then its text on the line below them.
QString cellParagraph(const DocParagraph& p) {
    QString out;
    for (const DocImage& image : p.pictures) out += imageMarkup(image);
    const QString text = inlineMarkup(p.runs);
    if (!out.isEmpty() && !text.isEmpty()) out += QStringLiteral("<br>");
    return out + text;
}

QString tableLine(const DocTable& table) {
    // The header count is brought into the range of the existing rows: 5 header rows in a table of
    // 3 give 3, and a negative count gives 0. The row loops below rely on this bound.
    const std::size_t head =
        std::min<std::size_t>(table.rows.size(), static_cast<std::size_t>(std::max<std::int64_t>(table.headerRows, 0)));
    // Spans stay inside the head and inside the body.
    const std::vector<std::vector<std::int64_t>> rowSpans = table.rowSpans(head);
    // Writes one row. It indexes the spans with the same row and cell positions as the table, so
    // both must have the same shape.
    auto rowMarkup = [&](std::size_t i) {
        const QString tag =
            static_cast<std::int64_t>(i) < table.headerRows ? QStringLiteral("th") : QStringLiteral("td");
        QString out = QStringLiteral("<tr>");
        for (std::size_t k = 0; k < table.rows[i].size(); ++k) {
            const DocTableCell& cell = table.rows[i][k];
            // A continuation is the cell above, which spans its row.
            const std::int64_t down = rowSpans[i][k];
            // A span of 0 marks a cell already covered from above. Writing it as well would push
            // the rest of the row one column to the right.
            if (down == 0) continue;
            out += u'<' + tag;
            // Spans of 1 are the HTML default and are left out, here and for rows.
            if (cell.colSpan >= 2) out += QStringLiteral(" colspan=\"%1\"").arg(cell.colSpan);
            if (down >= 2) out += QStringLiteral(" rowspan=\"%1\"").arg(down);
            // A cell whose paragraphs share one alignment is aligned so.
            if (!cell.paragraphs.empty() &&
                std::all_of(cell.paragraphs.begin(), cell.paragraphs.end(),
                            [&](const DocParagraph& p) { return p.alignment == cell.paragraphs.front().alignment; }))
                out += alignmentAttribute(cell.paragraphs.front().alignment);
            out += u'>';
            QStringList parts;
            for (const DocParagraph& p : cell.paragraphs) parts << cellParagraph(p);
            // Paragraphs of a cell are separated by line breaks instead of p elements, so two
            // paragraphs a and b become a<br>b.
            out += parts.join(QStringLiteral("<br>"));
            out += QStringLiteral("</") + tag + u'>';
        }
        return out + QStringLiteral("</tr>");
    };
    QString out;
    // Without header rows the table has a body only, so no empty thead is written.
    if (table.headerRows <= 0) {
        out = QStringLiteral("<table><tbody>");
        for (std::size_t i = 0; i < table.rows.size(); ++i) out += rowMarkup(i);
        return out + QStringLiteral("</tbody></table>");
    }
    out = QStringLiteral("<table><thead>");
    // The two loops split the rows at head, so each row is written exactly once; when all rows are
    // headers the body stays empty.
    for (std::size_t i = 0; i < head; ++i) out += rowMarkup(i);
    out += QStringLiteral("</thead><tbody>");
    for (std::size_t i = head; i < table.rows.size(); ++i) out += rowMarkup(i);
    return out + QStringLiteral("</tbody></table>");
}

QString imageLine(const DocImage& image) {
    return QStringLiteral("<figure>") + imageMarkup(image) + QStringLiteral("</figure>");
}

// One entry of the stack of open lists in string(), innermost last. Levels rise strictly from
// bottom to top, because a list is pushed only when the stack is empty or its top has a lower
// level.
struct OpenList {
    bool ordered;
    std::int64_t level;
    std::optional<qsizetype> openItem;  // the line of the list's item still open, if any
};

}  // namespace

QString escape(const QString& text) { return XMLEsc::html(text); }

// Works on a normalized copy of the runs and adds no block element, so the caller supplies the p,
// li or cell around the result.
QString inlineMarkup(const std::vector<DocRun>& runs) {
    const DocParagraph normalized = DocParagraph(runs).normalized();
    QString out;
    for (const DocRun& run : normalized.runs) out += runMarkup(run);
    return out;
}

QString string(const DocModel& model) {
    QStringList lines;
    std::vector<OpenList> lists;
    // An item stays open until its next sibling or the end of its list, so that a nested list
    // stands inside the item before it. An item with nothing nested closes on its own line.
    auto closeItem = [&](OpenList& list) {
        // Tells whether anything was nested by comparing positions: if the item's line is still
        // the last one, the end tag joins it; if lines have followed, the tag gets a line of its
        // own. Doing nothing for a closed item lets it be called freely.
        if (!list.openItem) return;
        if (*list.openItem == lines.size() - 1)
            lines.last() += QStringLiteral("</li>");
        else
            lines << QStringLiteral("</li>");
        list.openItem.reset();
    };
    // Needs a non-empty stack. The item is closed before the list's end tag, since the li must end
    // inside its list.
    auto closeList = [&] {
        closeItem(lists.back());
        lines << (lists.back().ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>"));
        lists.pop_back();
    };
    auto closeAll = [&] {
        while (!lists.empty()) closeList();
    };
    // The page header's and footer's text, once, as the page's header and footer.
    const auto pageText = [&](const std::vector<DocParagraph>& paragraphs, const char* tag) {
        if (paragraphs.empty()) return;
        lines << QStringLiteral("<%1>").arg(QLatin1String(tag));
        for (const DocParagraph& p : paragraphs)
            lines << QStringLiteral("<p") + alignmentAttribute(p.alignment) + u'>' + inlineMarkup(p.runs) +
                         QStringLiteral("</p>");
        lines << QStringLiteral("</%1>").arg(QLatin1String(tag));
    };
    pageText(model.headerText(), "header");
    for (const DocBlock& block : model.blocks) {
        // For levels 0, 1, 0 with texts a, b, c: a stays open, a nested list opens inside it and
        // takes b; at c the nested list closes, then a's li closes, and c follows as its sibling.
        if (const auto* item = block.as<DocListItem>()) {
            while (!lists.empty() && lists.back().level > item->level) closeList();
            // Bullets and numbers at one level cannot share an element, so a change of kind ends
            // the current list and the next test opens a new one.
            if (!lists.empty() && lists.back().level == item->level && lists.back().ordered != item->ordered) {
                while (!lists.empty() && lists.back().level >= item->level) closeList();
            }
            // A jump from level 0 to level 2 opens a single list, not two; levels are compared,
            // never counted.
            if (lists.empty() || lists.back().level < item->level) {
                // The list's own numbering: letters or Roman numerals as its first label shows.
                QString type;
                // Only the item that opens a list decides its numbering style. Decimal and other
                // labels write no type and get the browser's decimal numbers.
                if (item->ordered && item->label) {
                    switch (DocListLabel::of(*item->label).numbering) {
                        case DocListLabel::Numbering::lowerLetter:
                            type = QStringLiteral(" type=\"a\"");
                            break;
                        case DocListLabel::Numbering::upperLetter:
                            type = QStringLiteral(" type=\"A\"");
                            break;
                        case DocListLabel::Numbering::lowerRoman:
                            type = QStringLiteral(" type=\"i\"");
                            break;
                        case DocListLabel::Numbering::decimal:
                        case DocListLabel::Numbering::other:
                            break;
                    }
                }
                // A start value is written only when the first number is known and is not 1. A
                // list resumed at 3 after a paragraph thus opens with start="3".
                if (!item->ordered)
                    lines << QStringLiteral("<ul>");
                else if (!item->number || *item->number == 1)
                    lines << QStringLiteral("<ol") + type + u'>';
                else
                    lines << QStringLiteral("<ol start=\"%1\"").arg(*item->number) + type + u'>';
                lists.push_back({item->ordered, item->level, std::nullopt});
            } else {
                closeItem(lists.back());
            }
            lines << QStringLiteral("<li>") + inlineMarkup(item->paragraph.runs);
            // Taken right after the line is appended, so that closeItem() can find it; any line
            // added later makes the position differ from the last.
            lists.back().openItem = lines.size() - 1;
            continue;
        }
        // Any block other than a list item ends all open lists first; otherwise it would land
        // inside the last li.
        closeAll();
        switch (block.kind()) {
            case DocBlock::Kind::heading: {
                const auto& h = *block.as<DocBlock::Heading>();
                // HTML has six heading levels, so level 0 becomes h1 and level 9 becomes h6.
                const QString n = QString::number(std::clamp<std::int64_t>(h.level, 1, 6));
                lines << QStringLiteral("<h") + n + alignmentAttribute(h.paragraph.alignment) + u'>' +
                             inlineMarkup(withoutBold(h.paragraph.runs)) + QStringLiteral("</h") + n + u'>';
                break;
            }
            case DocBlock::Kind::paragraph: {
                const auto& p = block.as<DocBlock::Paragraph>()->paragraph;
                lines << QStringLiteral("<p") + paragraphAttribute(p) + u'>' + inlineMarkup(p.runs) +
                             QStringLiteral("</p>");
                break;
            }
            case DocBlock::Kind::quote:
                lines << QStringLiteral("<blockquote><p>") + inlineMarkup(block.as<DocBlock::Quote>()->paragraph.runs) +
                             QStringLiteral("</p></blockquote>");
                break;
            case DocBlock::Kind::code: {
                const auto& c = *block.as<DocBlock::Code>();
                // Line feeds in the code stay as they are, because pre preserves them; unlike
                // inline text they need no br.
                QString line = QStringLiteral("<pre><code");
                if (c.language) line += QStringLiteral(" class=\"language-") + escape(*c.language) + u'"';
                lines << line + u'>' + escape(c.text) + QStringLiteral("</code></pre>");
                break;
            }
            case DocBlock::Kind::table:
                lines << tableLine(*block.as<DocTable>());
                break;
            case DocBlock::Kind::image:
                lines << imageLine(*block.as<DocImage>());
                break;
            case DocBlock::Kind::pageBreak:
                lines << QStringLiteral("<div class=\"page-break\"></div>");
                break;
            case DocBlock::Kind::horizontalRule:
                lines << QStringLiteral("<hr>");
                break;
            // List items were dealt with before the switch.
            case DocBlock::Kind::listItem:
                break;
        }
    }
    // A document may end with a list, so what is still open is closed before the footer text is
    // added.
    closeAll();
    pageText(model.footerText(), "footer");
    // The notes, numbered, after the body.
    if (!model.notes.empty()) {
        // The ol counts from 1 by itself, which keeps its visible numbers equal to the marks
        // written by runMarkup() and to the ids below.
        lines << QStringLiteral("<section class=\"footnotes\">") << QStringLiteral("<hr>") << QStringLiteral("<ol>");
        for (std::size_t i = 0; i < model.notes.size(); ++i) {
            QString item = QStringLiteral("<li id=\"fn") + QString::number(i + 1) + QStringLiteral("\">");
            for (const DocParagraph& p : model.notes[i].paragraphs)
                item += QStringLiteral("<p>") + inlineMarkup(p.runs) + QStringLiteral("</p>");
            lines << item + QStringLiteral("</li>");
        }
        lines << QStringLiteral("</ol>") << QStringLiteral("</section>");
    }

    QString page;
    // This only sets initial capacity; the string grows as needed.
    page.reserve(1214 + 64);
    page += QStringLiteral("<!doctype html>\n");
    // Japanese text is marked as such whatever the reader's own language.
    page += model.containsJapanese() || prefersJapanese() ? QStringLiteral("<html lang=\"ja\">\n")
                                                          : QStringLiteral("<html lang=\"en\">\n");
    // The page declares UTF-8, so whoever stores the returned string must encode it that way. The
    // title element is left open here and closed by fixedHead(), even when there is no title.
    page += QStringLiteral(
        "<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    if (model.title) page += escape(*model.title);
    page += fixedHead();
    page += lines.join(u'\n');
    page += QStringLiteral("\n</body>\n</html>\n");
    return page;
}

std::optional<QString> safeHref(const QString& link) { return LinkFilter::writableTarget(link); }

}  // namespace zelk::HTMLWriter
