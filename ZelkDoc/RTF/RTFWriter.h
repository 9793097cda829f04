#pragma once
// Attributed text (QTextDocument, the vocabulary of ZelkDoc/Attributed/AttributedText.h) as
// RTF that word processors read and that RTFReader reads back to the same model: fonts and
// colours in their tables, paragraph alignment, indents and spacing, header levels as outline
// levels, lists as \listtable lists with their markers in \listtext, tables with horizontal
// merges, pictures as PNG or JPEG \pict data (or, for an RTFD package, as attachments named in
// the text), links as HYPERLINK fields (through the system's link filter), page breaks, and the
// notes after the body as notes of the page (\footnote, numbered by \chftn) where the text refers
// to them.
// Text is ASCII with \uN escapes, so no code page is needed to read it.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <utility>
#include <vector>

class QTextDocument;

namespace zelk::RTFWriter {

QByteArray rtf(const QTextDocument& text);

// The RTF text of an RTFD package and its attachments, named "image1.png", "image2.jpeg" ...
struct Package {
    QByteArray rtf;
    std::vector<std::pair<QString, QByteArray>> attachments;
};
Package rtfd(const QTextDocument& text);

}  // namespace zelk::RTFWriter
