/*
 * Turns a document model into Markdown text plus a list of the pictures it refers to. string()
 * walks the blocks once and collects pieces; an empty piece between two others becomes the blank
 * line that separates blocks when they are joined by line feeds at the end. Run text goes through
 * inlineText(), which escapes it with escape(); characters that are markup only at a line start
 * are handled afterwards by escapeLineStarts(), which therefore has to see the finished line. The
 * pieces, the list counters and the pictures are locals of string(), shared with its lambdas.
 */
#include "ZelkDoc/Markdown/MarkdownWriter.h"

#include "ZelkDoc/HTML/HTMLWriter.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace zelk::MarkdownWriter {

namespace {

bool isLineBreak(char32_t u) { return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029; }

// Foundation's `whitespaces`: the tab and the Unicode space separators.
bool isWhitespace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool isWhitespaceOrNewline(QChar c) { return isWhitespace(c) || isLineBreak(c.unicode()); }

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiAlnum(QChar c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// The full-width digits and letters count as well, so isEntity() accepts a little more than ASCII;
// the cost is at most a needless backslash before an "&".
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return isAsciiDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') || (u >= 0xFF10 && u <= 0xFF19) ||
           (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
}

// Takes a copy, so the runs of the model keep their bold flag.
std::vector<DocRun> withoutBold(std::vector<DocRun> runs) {
    for (DocRun& run : runs) run.bold = false;
    return runs;
}

QString lineFeedsToBlanks(QString text) {
    text.replace(u'\n', u' ');
    return text;
}

// A path for the picture syntax: RFC 3986 path characters stay, everything else is
// percent-encoded as UTF-8. Parentheses are encoded too, since the destination stands
// in parentheses.
QString encodePath(const QString& path) { return QString::fromLatin1(path.toUtf8().toPercentEncoding("!$&'*+,;=:@/")); }

// Alternative text that keeps the picture syntax intact: no "]", no line breaks, and no
// final backslash that would escape the closing bracket.
QString altText(const std::optional<QString>& alt) {
    QString out;
    for (QChar c : alt.value_or(QString())) {
        if (c == u']') continue;
        out += isLineBreak(c.unicode()) ? QChar(u' ') : c;
    }
    // Backslashes pair up from the left, so only an odd number at the end leaves one free to
    // escape the bracket: one becomes two, two stay two.
    qsizetype trailing = 0;
    while (trailing < out.size() && out[out.size() - 1 - trailing] == u'\\') ++trailing;
    if (trailing % 2 == 1) out += u'\\';
    return out;
}

// The fence is one backtick longer than any run inside, so the text cannot close it: "a`b" gets a
// fence of two. A backtick at either end would merge with the fence, hence the blanks; Markdown
// strips one from each side again.
QString codeSpan(const QString& text) {
    const QString fence(longestRun(u'`', text) + 1, u'`');
    const bool pad = text.startsWith(u'`') || text.endsWith(u'`');
    return pad ? fence + u' ' + text + u' ' + fence : fence + text + fence;
}

}  // namespace

// Any other character sets the count back to zero; an empty text gives 0.
qsizetype longestRun(QChar c, const QString& text) {
    qsizetype best = 0;
    qsizetype current = 0;
    for (QChar ch : text) {
        current = ch == c ? current + 1 : 0;
        best = std::max(best, current);
    }
    return best;
}

// Checks the form only, not whether the name is a known one: "&amp;", "&foo;", "&#65;" and
// "&#x41;" pass, "&;" and "a & b" do not. The caller makes sure that an "&" stands at i.
bool isEntity(const QString& chars, qsizetype i) {
    qsizetype j = i + 1;
    const qsizetype n = chars.size();
    if (j < n && chars[j] == u'#') {
        ++j;
        if (j < n && (chars[j] == u'x' || chars[j] == u'X')) {
            const qsizetype from = j + 1;
            qsizetype k = from;
            while (k < n && isHexDigit(chars[k])) ++k;
            if (k > from && k < n && chars[k] == u';') return true;
        }
        // A failed hexadecimal form also ends up here, but with j still on the "x" no decimal
        // digit is found and the answer is false.
        const qsizetype from = j;
        qsizetype k = from;
        while (k < n && isAsciiDigit(chars[k])) ++k;
        return k > from && k < n && chars[k] == u';';
    }
    const qsizetype from = j;
    qsizetype k = from;
    while (k < n && isAsciiAlnum(chars[k])) ++k;
    return k > from && k < n && chars[k] == u';';
}

// One UTF-16 unit at a time: every character that takes a backslash is ASCII, so a mark
// combined with it (before or after) cannot hide it.
QString escape(const QString& text, bool inTable, bool beforeLink) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool slash = false;
        switch (c.unicode()) {
            case u'\\':
            case u'`':
            case u'*':
            case u'_':
            case u'[':
            case u']':
            case u'<':
            case u'>':
            case u'~':
                slash = true;
                break;
            case u'|':
                // Inside a table the pipe stays bare, because table() escapes every pipe of the
                // finished cell; doing it here too would leave two backslashes before it.
                slash = !inTable;
                break;
            case u'!':
                // A "!" directly before the "[" of a link would turn the link into a picture, and
                // only the last character of the run can stand there.
                slash = beforeLink && i + 1 == text.size();
                break;
            case u'&':
                slash = isEntity(text, i);
                break;
            default:
                break;
        }
        if (slash) out += u'\\';
        out += c;
    }
    return out;
}

std::optional<QString> destination(const QString& link) {
    const auto target = HTMLWriter::safeHref(link);
    if (!target) return std::nullopt;
    // Inside angle brackets parentheses may stay, but a blank, line break, bracket or backslash
    // could break the form and is percent-encoded: "a b" gives "<a%20b>". These are all ASCII, so
    // the cast to one byte loses nothing.
    QString out = QStringLiteral("<");
    for (QChar c : *target) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u' ' || u == u'<' || u == u'>' || u == u'\\')
            out += QString::fromLatin1(QByteArray(1, static_cast<char>(u)).toPercentEncoding());
        else
            out += c;
    }
    return out + u'>';
}

QString inlineText(const std::vector<DocRun>& runs, bool inTable) {
    const std::vector<DocRun> normalized = DocParagraph(runs).normalized().runs;
    QString out;
    // The marks that close the run written last, when they end `out` right after its text:
    // a run of the same emphasis that follows without a blank continues it, so that two runs
    // of one emphasis (differing in size or colour) never leave "**a****b**".
    QString openClose;
    for (std::size_t i = 0; i < normalized.size(); ++i) {
        const DocRun& run = normalized[i];
        // The marks are taken out for this one run. A note, a code run or a blank run leaves
        // openClose empty, so emphasis is never continued across them.
        const QString lastClose = std::exchange(openClose, QString());
        if (run.note && *run.note >= 0) {
            // Note indices count from 0 and labels from 1: index 0 gives "[^1]", the label
            // string() writes for the first note.
            out += QStringLiteral("[^") + QString::number(*run.note + 1) + u']';
            continue;
        }
        // Backslashes are literal in a code span, so the text is not escaped. A code run also
        // loses its emphasis and its link here.
        if (run.code) {
            out += codeSpan(run.text);
            continue;
        }
        const QString& x = run.text;
        qsizetype begin = 0;
        qsizetype end = x.size();
        while (begin < end && isWhitespace(x[begin])) ++begin;
        while (end > begin && isWhitespace(x[end - 1])) --end;
        // Marks around nothing but blanks would not be read as emphasis, so such a run is written
        // bare.
        if (begin == end) {
            out += x;
            continue;
        }
        const QString t = x.sliced(begin, end - begin);
        // Emphasis marks must touch the text, so blanks at the edges move outside them: a bold " a
        // " becomes " **a** ".
        qsizetype leading = 0;
        while (leading < x.size() && x[leading] == u' ') ++leading;
        qsizetype trailing = 0;
        while (trailing < x.size() && x[x.size() - 1 - trailing] == u' ') ++trailing;

        // A link run begins with "[". If its destination is refused later, the "!" merely carries
        // a backslash it did not need. Code runs are left out because their links are not written.
        const bool beforeLink = i + 1 < normalized.size() && !normalized[i + 1].code && normalized[i + 1].link;
        const QString emphasis = run.bold && run.italic ? QStringLiteral("***")
                                 : run.bold             ? QStringLiteral("**")
                                 : run.italic           ? QStringLiteral("*")
                                                        : QString();
        const QString strike = run.strikethrough ? QStringLiteral("~~") : QString();
        const QString open = emphasis + strike;
        // The closing marks mirror the opening ones, strike-through innermost: "**~~a~~**".
        QString close = strike + emphasis;
        const std::optional<QString> target = run.link ? destination(*run.link) : std::nullopt;
        QString s = escape(t, inTable, beforeLink);
        // Continues the previous emphasis by removing its closing marks and writing no opening
        // ones: after "**a**", a bold "b" gives "**ab**". With a leading blank the run opens its
        // own marks instead: "**a** **b**".
        if (!target && leading == 0 && !close.isEmpty() && close == lastClose && out.endsWith(lastClose)) {
            out.chop(lastClose.size());
            s = s + close;
        } else {
            s = open + s + close;
        }
        if (target) {
            // The brackets go outside the emphasis. The output now ends in ")" rather than in
            // marks, so close is cleared and the next run cannot continue this one.
            s = u'[' + s + QStringLiteral("](") + *target + u')';
            close.clear();
        }
        out += QString(leading, u' ') + s + QString(trailing, u' ');
        // With blanks after the marks they no longer end the output, so there is nothing to
        // continue.
        if (trailing == 0) openClose = close;
    }
    return out;
}

// Expects text that has been through escape(), which already deals with "*", ">" and the backtick;
// only markers harmless elsewhere in a line are left. Leading blanks are skipped, and lines of
// blanks stay as they are.
QString escapeLineStarts(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        qsizetype i = 0;
        while (i < line.size() && line[i] == u' ') ++i;
        if (i == line.size()) continue;
        const QChar first = line[i];
        if (first == u'#' || first == u'+' || first == u'-') {
            line.insert(i, u'\\');
            continue;
        }
        qsizetype j = i;
        while (j < line.size() && isAsciiDigit(line[j])) ++j;
        // The delimiter counts only before a blank or at the end of the line: "1. a" becomes "1\.
        // a", while "1.5" is left alone. The backslash goes before the delimiter, since a digit
        // cannot be escaped.
        if (j > i && j < line.size() && (line[j] == u'.' || line[j] == u')') &&
            (j + 1 == line.size() || line[j + 1] == u' '))
            line.insert(j, u'\\');
    }
    return lines.join(u'\n');
}

// A cell's pictures stand before its text, each as the reference `picture` gives it.
QString table(const DocTable& table, const std::function<QString(const DocImage&)>& picture) {
    if (table.rows.empty()) return QString();
    const std::int64_t columns = std::max<std::int64_t>(table.columnCount(), 1);
    QStringList lines;
    // Builds one row on a single line, as a pipe table requires: paragraphs and line feeds inside
    // a cell become "<br>".
    auto rowLine = [&](const std::vector<DocTableCell>& row) {
        QStringList cells;
        for (const DocTableCell& cell : row) {
            QStringList parts;
            for (const DocParagraph& p : cell.paragraphs) {
                QString part;
                // In string() each call of picture also adds the picture to the result, so it must
                // be called exactly once for each picture, in reading order.
                for (const DocImage& image : p.pictures) part += picture(image);
                const QString text = inlineText(p.runs, true);
                if (!part.isEmpty() && !text.isEmpty()) part += QStringLiteral("<br>");
                parts << part + text;
            }
            QString text = parts.join(QStringLiteral("<br>"));
            // Done on the finished cell, so that pipes in code spans and picture references are
            // covered too.
            text.replace(u'|', QStringLiteral("\\|"));
            text.replace(u'\n', QStringLiteral("<br>"));
            cells << text;
            // Pipe tables have no spans: a cell over three columns is followed by two empty ones.
            // Rows that are still short are filled up below.
            for (std::int64_t k = 1; k < cell.colSpan; ++k) cells << QString();
        }
        while (cells.size() < columns) cells << QString();
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    // The first row of the model serves as the header row, which a pipe table cannot do without;
    // the rule has to follow it directly.
    lines << rowLine(table.rows.front());
    QStringList rule;
    for (std::int64_t k = 0; k < columns; ++k) rule << QStringLiteral(" --- ");
    lines << u'|' + rule.join(u'|') + u'|';
    for (std::size_t i = 1; i < table.rows.size(); ++i) lines << rowLine(table.rows[i]);
    return lines.join(u'\n');
}

Result string(const DocModel& model, const std::optional<QString>& imageDirectoryName) {
    Result result;
    QStringList pieces;
    // The last number used at each list level, for ordered items that bring no number of their
    // own.
    std::map<std::int64_t, std::int64_t> counters;
    bool lastWasListItem = false;

    // Puts an empty piece, and so a blank line, before the new piece unless it is the first.
    auto add = [&](const QString& piece) {
        if (!pieces.isEmpty()) pieces << QString();
        pieces << piece;
    };

    // The page header's and footer's text, once, as paragraphs before and after the body.
    const auto pageText = [&](const std::vector<DocParagraph>& paragraphs) {
        for (const DocParagraph& p : paragraphs) {
            QString escaped = escapeLineStarts(inlineText(p.runs, false));
            // Two blanks before a line feed make a hard line break; a bare line feed would be read
            // as a blank.
            escaped.replace(u'\n', QStringLiteral("  \n"));
            add(escaped);
        }
    };
    // A picture goes to the images beside the text, referred to by its path.
    const auto picture = [&](const DocImage& image) {
        // The number comes from the count before the picture is added, so the first is image-001.
        // Three digits are a minimum: after 999 comes image-1000.
        const QString name = QStringLiteral("image-%1.%2")
                                 .arg(result.images.size() + 1, 3, 10, QChar(u'0'))
                                 .arg(fileExtension(image.format));
        result.images.push_back({name, image.data});
        const QString path = imageDirectoryName ? *imageDirectoryName + u'/' + name : name;
        return QStringLiteral("![") + altText(image.altText) + QStringLiteral("](") + encodePath(path) + u')';
    };
    pageText(model.headerText());
    for (const DocBlock& block : model.blocks) {
        if (const auto* item = block.as<DocListItem>()) {
            const std::int64_t level = item->level;
            QString marker = QStringLiteral("-");
            if (item->ordered) {
                std::int64_t n = 0;
                // A number of the item's own also resets the count: after an item numbered 5, one
                // without a number gets 6.
                if (item->number) {
                    n = *item->number;
                } else {
                    const auto it = counters.find(level);
                    const std::int64_t last = it == counters.end() ? 0 : it->second;
                    // The count stops at the largest number instead of wrapping round.
                    n = last == std::numeric_limits<std::int64_t>::max() ? last : last + 1;
                }
                counters[level] = n;
                marker = QString::number(n) + u'.';
            }
            // Deeper levels start afresh under each item, so a nested list begins at 1 again. The
            // count of this level stays, even across an unordered item.
            counters.erase(counters.upper_bound(level), counters.end());
            const QString indent(4 * std::max<std::int64_t>(level, 0), u' ');
            if (item->ordered && item->label) {
                // A label Markdown cannot number ("(a)", "ii.") stays as written, the item a
                // paragraph of its own: inside the item above it when nested.
                const DocListLabel label = DocListLabel::of(*item->label);
                // Only the delimiter is taken from the label, the number from the count: with 3
                // and the label "3)", the marker "3." becomes "3)".
                if (label.numbering == DocListLabel::Numbering::decimal && label.before.isEmpty() &&
                    (label.after == u"." || label.after == u")")) {
                    marker = marker.chopped(1) + label.after;
                } else {
                    const QString text = lineFeedsToBlanks(inlineText(item->paragraph.runs, false));
                    // Label and text are escaped as one line, since the label may itself start
                    // with a marker. Clearing the flag puts a blank line before the next item,
                    // while the counters go on.
                    add(indent + escapeLineStarts(escape(*item->label, false, false) + u' ' + text));
                    lastWasListItem = false;
                    continue;
                }
            }
            const QString text = escapeLineStarts(lineFeedsToBlanks(inlineText(item->paragraph.runs, false)));
            const QString line = indent + marker + u' ' + text;
            // Items in a row follow without a blank line, which keeps the list tight.
            if (lastWasListItem)
                pieces << line;
            else
                add(line);
            lastWasListItem = true;
            continue;
        }
        // Any block other than a list item ends the numbering, even a blank paragraph that writes
        // nothing.
        counters.clear();
        switch (block.kind()) {
            case DocBlock::Kind::heading: {
                const auto& h = *block.as<DocBlock::Heading>();
                const QString hashes(std::clamp<std::int64_t>(h.level, 1, 6), u'#');
                // A "#" heading is a single line, so its line feeds become blanks.
                add(hashes + u' ' + lineFeedsToBlanks(inlineText(withoutBold(h.paragraph.runs), false)));
                break;
            }
            case DocBlock::Kind::paragraph: {
                const QString text = inlineText(block.as<DocBlock::Paragraph>()->paragraph.runs, false);
                // Also true for an empty text. The continue skips the reset of lastWasListItem
                // after the switch.
                if (std::all_of(text.begin(), text.end(), isWhitespaceOrNewline)) continue;  // list flag kept
                QString escaped = escapeLineStarts(text);
                escaped.replace(u'\n', QStringLiteral("  \n"));
                add(escaped);
                break;
            }
            case DocBlock::Kind::quote: {
                // Markers are escaped before "> " goes in front, as afterwards they would no
                // longer stand at the line start.
                QStringList lines =
                    escapeLineStarts(inlineText(block.as<DocBlock::Quote>()->paragraph.runs, false)).split(u'\n');
                for (QString& line : lines) line.prepend(QStringLiteral("> "));
                add(lines.join(u'\n'));
                break;
            }
            case DocBlock::Kind::code: {
                const auto& c = *block.as<DocBlock::Code>();
                // At least three backticks and more than any run in the code: a run of four inside
                // gives a fence of five.
                const QString fence(std::max<qsizetype>(3, longestRun(u'`', c.text) + 1), u'`');
                // A backtick is not allowed in the info string of such a fence, and a line break
                // would end it early, so both are dropped.
                QString info;
                for (QChar ch : c.language.value_or(QString()))
                    if (ch != u'`' && !isLineBreak(ch.unicode())) info += ch;
                add(fence + info + u'\n' + c.text + u'\n' + fence);
                break;
            }
            case DocBlock::Kind::table:
                add(table(*block.as<DocTable>(), picture));
                break;
            case DocBlock::Kind::image:
                add(picture(*block.as<DocImage>()));
                break;
            case DocBlock::Kind::horizontalRule:
            case DocBlock::Kind::pageBreak:
                add(QStringLiteral("---"));
                break;
            // Handled before the switch.
            case DocBlock::Kind::listItem:
                break;
        }
        lastWasListItem = false;
    }
    while (!pieces.isEmpty() && (pieces.back().isEmpty() || pieces.back() == u"---")) pieces.removeLast();
    // The body's closing rules and page breaks are dropped before this call, so that the trimming
    // cannot touch the footer or the notes.
    pageText(model.footerText());
    // The notes after the body; a note's further paragraphs are indented under it.
    for (std::size_t i = 0; i < model.notes.size(); ++i) {
        QStringList paragraphs;
        for (const DocParagraph& p : model.notes[i].paragraphs)
            paragraphs << lineFeedsToBlanks(inlineText(p.runs, false));
        add(QStringLiteral("[^") + QString::number(i + 1) + QStringLiteral("]: ") +
            paragraphs.join(QStringLiteral("\n\n    ")));
    }
    // A model that yields no pieces gives a single line feed.
    result.text = pieces.join(u'\n') + u'\n';
    return result;
}

}  // namespace zelk::MarkdownWriter
