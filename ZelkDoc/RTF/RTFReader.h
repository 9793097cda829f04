#pragma once
// RTF into attributed text (QTextDocument, the vocabulary of ZelkDoc/Attributed/AttributedText.h).
//
// Read: groups and control words; \uN with \ucN; \'hh and 8-bit text in the code page of the
// current font's \fcharset (Shift-JIS for 128 and the other East Asian sets through ICU) or of
// \ansicpg; the font and colour tables; paragraph alignment, indents and spacing; outline levels
// (direct or through the style sheet) as header levels; lists of \listtable/\ls/\ilvl and of
// \pn, with the marker of \listtext or \pntext written into the text as "\t1.\t"; tables of
// \trowd, \cellx, \intbl, \cell and \row with horizontal merges; \pict pictures in PNG or
// JPEG (others skipped); HYPERLINK fields; \line, \tab, \page and the special characters;
// footnotes and endnotes (\footnote, \chftn) as notes after the body, each marked where the
// text refers to it (kNoteMark, kNoteText); RTFD attachments (\NeXTGraphic) through a loader the
// caller gives.
// Skipped: headers, footers, hidden text, comments, drawing objects and every ignorable
// destination this reader does not know.
//
// Bounds: groups nest at most 512 deep; \bin and picture data never reach past the input; a
// picture's declared size passes the pixel guard before its data is decoded.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTextDocument;

namespace zelk::RTFReader {

struct Options {
    // The file's name for the error of damaged input.
    QString fileName;
    // The bytes of an attachment named in the text (an RTFD package's file), or nothing.
    std::function<std::optional<QByteArray>(const QString& name)> attachment;
};

inline constexpr int maxGroupDepth = 512;

// Throws DocIOError::unreadable with the file's name when the bytes are no RTF or break a
// bound.
std::unique_ptr<QTextDocument> attributed(const QByteArray& rtf, const Options& options);

}  // namespace zelk::RTFReader
