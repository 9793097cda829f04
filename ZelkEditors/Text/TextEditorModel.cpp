/*
 * Loads one file into a QTextDocument and turns that document back into bytes of the file's own
 * format. The constructor runs load, which picks a reader by extension and ends with either a
 * filled document or an error text. save gets the bytes from renderedBytes and then decides
 * between replacing the file and writing a copy, going by what loading left behind: the lossy
 * reason and the open handle. Plain text also relies on the encoding, mark and line end found
 * while decoding. Loading and saving test the path anew with the same predicates, so a change to
 * one of them moves both sides together.
 */
#include "ZelkEditors/Text/TextEditorModel.h"

#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/RTF/RTFWriter.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/RichText/RichTextIO.h"
#include "ZelkPlatform/Text/TextEncoding.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QRegularExpression>
#include <QTextDocumentWriter>

namespace zelk {

namespace {

using namespace AttributedText;

// The UTF-16 names carry their byte order because the mark is cut off before decoding and can no
// longer tell it.
const char* converterOf(TextEditorModel::Encoding encoding) {
    switch (encoding) {
        case TextEditorModel::Encoding::utf8: return TextEncoding::utf8;
        case TextEditorModel::Encoding::utf16LE: return "UTF-16LE";
        case TextEditorModel::Encoding::utf16BE: return "UTF-16BE";
        case TextEditorModel::Encoding::shiftJIS: return TextEncoding::shiftJIS;
        case TextEditorModel::Encoding::eucJP: return TextEncoding::eucJP;
    }
    return TextEncoding::utf8;
}

// Used in the note shown after a save, where the byte order does not matter, so both UTF-16 values
// share one name.
QString encodingName(TextEditorModel::Encoding encoding) {
    switch (encoding) {
        case TextEditorModel::Encoding::utf8: return QStringLiteral("UTF-8");
        case TextEditorModel::Encoding::utf16LE:
        case TextEditorModel::Encoding::utf16BE: return QStringLiteral("UTF-16");
        case TextEditorModel::Encoding::shiftJIS: return QStringLiteral("Shift-JIS");
        case TextEditorModel::Encoding::eucJP: return QStringLiteral("EUC-JP");
    }
    return {};
}

// Shift-JIS and EUC-JP have no mark and give an empty array, which encode can prepend without
// effect.
QByteArray bomOf(TextEditorModel::Encoding encoding) {
    switch (encoding) {
        case TextEditorModel::Encoding::utf8: return QByteArray("\xEF\xBB\xBF", 3);
        case TextEditorModel::Encoding::utf16LE: return QByteArray("\xFF\xFE", 2);
        case TextEditorModel::Encoding::utf16BE: return QByteArray("\xFE\xFF", 2);
        default: return {};
    }
}

QString lineEndText(TextEditorModel::LineEnd lineEnd) {
    switch (lineEnd) {
        case TextEditorModel::LineEnd::lf: return QStringLiteral("\n");
        case TextEditorModel::LineEnd::crlf: return QStringLiteral("\r\n");
        case TextEditorModel::LineEnd::cr: return QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

// Goes by the extension alone. An unknown extension gives no value, and comparing that with a kind
// is false, so such a file fails the paged and HTML tests and ends up as plain text.
std::optional<FileKind> tableKind(const QString& path) {
    return FileKind::ofExtension(Files::extensionOf(Files::nameOf(path)).toStdString());
}

// Word-processing files, shown as pages: the extensions of the word and rtf kinds.
bool isPaged(const QString& path) {
    const std::optional<FileKind> kind = tableKind(path);
    return kind == FileKind::word || kind == FileKind::rtf;
}

// The paged files that their reader gives as attributed text: the rich-text family.
bool isRich(const QString& path) {
    if (!isPaged(path)) return false;
    // A paged file without a reader, or whose reader gives no attributed text, is not rich; isWord
    // then claims it.
    const ReaderEntry* reader = Registry::standard().reader(path);
    return reader && reader->attributed;
}

// The other paged files, the Word packages that DocxDocument edits.
bool isWord(const QString& path) { return isPaged(path) && !isRich(path); }

// HTML pages, but not XHTML, which is edited as markup text.
bool isHTML(const QString& path) {
    // The extension is lower-cased here because layoutFor is static and works on the raw path,
    // without ext_.
    return tableKind(path) == FileKind::html && Files::extensionOf(Files::nameOf(path)).toLower() != u"xhtml";
}

bool hasPicture(const QTextDocument& document) {
    // An inline picture is a fragment whose character format is an image format, so the walk over
    // blocks and fragments can stop at the first one.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) return true;
        }
    }
    return false;
}

// The file through its reader's attributed text, as the engine reads it.
std::unique_ptr<QTextDocument> attributed(const QString& path, const QByteArray& bytes) {
    const ReaderEntry* reader = Registry::standard().reader(path);
    // Thrown inside load's try block, so the caller sees a load error rather than an exception.
    if (!reader || !reader->attributed) throw DocIOError::unsupported(Files::extensionOf(Files::nameOf(path)));
    return reader->attributed(path, bytes);
}

// Serves .odt files directly and .doc files as the middle step of their conversion. The writer
// fills the buffer's own array, which is read once write has succeeded.
QByteArray odtBytes(QTextDocument& document) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    if (!writer.write(&document)) throw DocIOError::writeFailed(QStringLiteral("odt"));
    return buffer.data();
}

}  // namespace

TextEditorModel::TextEditorModel(const QString& path, QObject* parent)
    : QObject(parent),
      path_(path),
      kind_(FileKind::of(path.toStdString())),
      layout_(layoutFor(path)),
      ext_(Files::extensionOf(Files::nameOf(path)).toLower()),
      document_(std::make_shared<QTextDocument>()) {
    // Needs path_ and ext_, which are initialised before it, and may replace the empty document_
    // made above.
    load();
    // Readers build their text without undo steps; the editor's own start here.
    document_->setUndoRedoEnabled(true);
    // Runs after load, so the first undo cannot take the loaded text away; the modified flag set
    // by filling the document is cleared for the same reason.
    document_->clearUndoRedoStacks();
    document_->setModified(false);
    // Connected after load because the connection belongs to one document object, and load may
    // have swapped it.
    connect(document_.get(), &QTextDocument::modificationChanged, this, &TextEditorModel::changed);
}

TextEditorModel::~TextEditorModel() = default;

// The tests go from narrow to wide: .docx gives paged, .html gives rich, and .xhtml falls through
// to plain.
TextEditorModel::Layout TextEditorModel::layoutFor(const QString& path) {
    if (isPaged(path)) return Layout::paged;
    if (isHTML(path)) return Layout::rich;
    return Layout::plain;
}

void TextEditorModel::load() {
    try {
        if (ext_ == u"rtfd") {
            // A package is a folder: the rich-text reader opens it itself.
            document_ = std::shared_ptr<QTextDocument>(attributed(path_, {}));
            return;
        }
        // Every route but the package one passes here. save takes a missing handle as a ground for
        // writing a copy.
        handle_.emplace(SafeWrite::ReadHandle::open(path_));
        const QByteArray bytes = handle_->read();
        if (isWord(path_)) {
            // Kept beside the document because renderedBytes saves through this same object.
            docx_ = std::make_unique<DocxDocument>(bytes);
            document_ = docx_->attributed();
            const QStringList reasons = docx_->lossyReasons();
            if (!reasons.isEmpty()) lossyReason_ = reasons.join(QStringLiteral("、"));
        } else if (isRich(path_)) {
            document_ = std::shared_ptr<QTextDocument>(attributed(path_, bytes));
            // .doc and .odt get a reason whatever they contain, so they are never replaced in
            // place. An .rtf gets one only when it holds a picture.
            if (ext_ == u"doc" || ext_ == u"odt") {
                lossyReason_ = text("この形式の細かい書式");
            } else if (ext_ == u"rtf" && hasPicture(*document_)) {
                lossyReason_ = text("画像");
            }
        } else if (isHTML(path_)) {
            const DocModel model = HTMLReader::model(bytes, Files::folderOf(path_));
            AttributedConverter::Style style;
            style.bodySize = 13;
            style.contentWidth = 640;
            style.contentHeight = 720;
            document_ = std::shared_ptr<QTextDocument>(AttributedConverter::attributedString(model, style));
            lossyReason_ = text("この形式の細かい書式");
        } else {
            loadPlain(bytes);
        }
    } catch (const std::exception& error) {
        loadError_ = ErrorText::describe(error);
        // dirty() and the constructor use document_ without a null check, so a failed load leaves
        // an empty document, not none. The other fields are reset because the failure may have
        // come after some of them were set.
        document_ = std::make_shared<QTextDocument>();
        docx_.reset();
        lossyReason_.reset();
        encoding_ = Encoding::utf8;
        hadBOM_ = false;
    }
}

// Sets encoding, mark and line end first, since encodedText at the end reads all three. The bytes
// of "a\r\nb" give crlf and two blocks, which join back to the same four bytes.
void TextEditorModel::loadPlain(const QByteArray& bytes) {
    const Decoded decoded = decodeKeepingEncoding(bytes);
    encoding_ = decoded.encoding;
    hadBOM_ = decoded.hadBOM;
    lineEnd_ = lineEndOf(decoded.text);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(13);
    document_->setDefaultFont(font);
    // Every line becomes a block as it is: the separators are only the three line ends, so a
    // U+2028 of the file stays a character of its line.
    QTextCursor cursor(document_.get());
    cursor.beginEditBlock();
    // Lines 1.25 apart; new lines take the spacing over.
    QTextBlockFormat spacing;
    spacing.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(spacing);
    // The pair comes first in the pattern; otherwise "\r\n" would count as two breaks and add an
    // empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Empty parts are kept, so "a\n" gives "a" and an empty last block, and joining the two writes
    // the final line break back.
    const QStringList lines = decoded.text.split(lineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cursor.insertBlock();
        // A U+2029 would start a block of its own; such a file does not come back as it was
        // read, and the check below marks it.
        cursor.insertText(lines[i]);
    }
    cursor.endEditBlock();

    // The text already holds replacement characters here, so the comparison below could add
    // nothing and would name a less exact reason.
    if (decoded.repaired) {
        lossyReason_ = text("読み取れない文字");
        return;
    }
    const std::optional<QByteArray> back = encodedText();
    if (!back || *back != bytes) {
        // Tells the two causes apart before encoding comes in. "a\r\nb\nc" has crlf as its first
        // line end and joins to "a\r\nb\r\nc", which differs from the decoded text, so the line
        // ends are to blame. If the text is equal, the encoding is.
        const bool mixed = plainText(*document_, lineEnd_) != decoded.text;
        lossyReason_ = mixed ? text("混在した改行コード") : text("元の文字コードに戻せない文字");
    }
}

// A mark settles the encoding at once. Without one, the first encoding that accepts all bytes
// wins, and if none does, UTF-8 with replacements is the last resort and sets repaired.
TextEditorModel::Decoded TextEditorModel::decodeKeepingEncoding(const QByteArray& bytes) {
    Decoded out;
    // Decodes strictly first, so that repaired is set only when some bytes really did not fit.
    const auto strictOrRepaired = [&](const QByteArray& body, Encoding encoding) {
        out.encoding = encoding;
        if (auto decoded = TextEncoding::decode(body, converterOf(encoding), TextEncoding::OnError::fail)) {
            out.text = *decoded;
        } else {
            out.text = TextEncoding::decode(body, converterOf(encoding), TextEncoding::OnError::replace).value_or(QString());
            out.repaired = true;
        }
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.hadBOM = true;
        strictOrRepaired(bytes.mid(3), Encoding::utf8);
        return out;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        out.hadBOM = true;
        strictOrRepaired(bytes.mid(2), bytes.startsWith("\xFF\xFE") ? Encoding::utf16LE : Encoding::utf16BE);
        return out;
    }
    // The order decides for bytes that are valid in several encodings: plain ASCII counts as
    // UTF-8. The bytes 82 A0 fail as UTF-8, which cannot start with 82, and are then taken as
    // Shift-JIS.
    for (const Encoding encoding : {Encoding::utf8, Encoding::shiftJIS, Encoding::eucJP}) {
        if (auto decoded = TextEncoding::decode(bytes, converterOf(encoding), TextEncoding::OnError::fail)) {
            out.text = *decoded;
            out.encoding = encoding;
            return out;
        }
    }
    strictOrRepaired(bytes, Encoding::utf8);
    return out;
}

std::optional<QByteArray> TextEditorModel::encode(const QString& text, Encoding encoding, bool withBOM) {
    std::optional<QByteArray> bytes = TextEncoding::encode(text, converterOf(encoding));
    // The mark is added after encoding, and only to a result, so a failed encoding stays empty.
    if (bytes && withBOM) bytes->prepend(bomOf(encoding));
    return bytes;
}

TextEditorModel::LineEnd TextEditorModel::lineEndOf(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') return LineEnd::lf;
        // A "\r" at the very end of the text has no partner to look at and counts as cr.
        if (text[i] == u'\r') return i + 1 < text.size() && text[i + 1] == u'\n' ? LineEnd::crlf : LineEnd::cr;
    }
    return LineEnd::lf;
}

QString TextEditorModel::plainText(const QTextDocument& document, LineEnd lineEnd) {
    QString out;
    const QString separator = lineEndText(lineEnd);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The separator goes between blocks, not after the last, which mirrors the split in
        // loadPlain: three blocks give two line ends.
        if (block != document.begin()) out += separator;
        out += block.text();
    }
    return out;
}

std::optional<QByteArray> TextEditorModel::encodedText() const {
    return encode(plainText(*document_, lineEnd_), encoding_, hadBOM_);
}

// An image format is replaced by an empty one that keeps only kDocxRPr, as text typed with it
// would otherwise count as a picture. Dropping the object index unties the text from a document
// object.
QTextCharFormat TextEditorModel::typingFormat(QTextCharFormat format) {
    if (format.isImageFormat()) {
        QTextCharFormat plain;
        plain.setProperty(kDocxRPr, format.property(kDocxRPr));
        format = plain;
    }
    format.clearProperty(kDocxRaw);
    format.clearProperty(kDocxRunXML);
    format.clearProperty(kDocxSynthetic);
    format.clearProperty(QTextFormat::ObjectIndex);
    return format;
}

void TextEditorModel::setDirty(bool dirty) { document_->setModified(dirty); }

void TextEditorModel::setPreview(bool on) {
    if (on == preview_) return;
    // Copied before changed is emitted, because the listening view reads previewText as soon as it
    // hears the signal.
    if (on) previewText_ = document_->toPlainText();
    preview_ = on;
    emit changed();
}

void TextEditorModel::setZoom(double zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    emit changed();
}

void TextEditorModel::splitTypedRawBlocks() {
    // A block the editor shows as a placeholder is written back as it was read; text the
    // user typed into it after the placeholder becomes a paragraph of its own.
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        // A block's length includes its separator, so a placeholder alone has length 2. With "abc"
        // typed after it the length is 5, and the split leaves blocks of length 2 and 4.
        if (!block.blockFormat().hasProperty(kDocxRaw) || block.length() <= 2) continue;
        QTextCursor cursor(document_.get());
        cursor.setPosition(block.position() + 1);
        // The new paragraph keeps the look of the old one without its keys. If kDocxRaw stayed,
        // the loop would reach the new block next and split it again.
        QTextBlockFormat format = block.blockFormat();
        for (const int key : {int(kDocxRaw), int(kDocxSource), int(kDocxContentSig), int(kDocxOrdinal), int(kDocxPPr)})
            format.clearProperty(key);
        cursor.insertBlock(format, typingFormat(cursor.charFormat()));
        // The typed text keeps its own formats; only the keys of the kept piece go.
        QTextCursor typed(cursor.block());
        typed.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        for (auto it = cursor.block().begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCursor piece(document_.get());
            piece.setPosition(fragment.position());
            piece.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            piece.setCharFormat(typingFormat(fragment.charFormat()));
        }
    }
}

// Follows the routes of load and throws when a writer fails. copyReason is left alone unless the
// result must not replace the file.
QByteArray TextEditorModel::renderedBytes(std::optional<QString>& copyReason) {
    if (isWord(path_)) {
        if (!docx_) throw DocIOError::writeFailed(Files::nameOf(path_));
        // Splitting edits the document. The flag is put back before saving, so an exception from
        // the writer leaves it as the user had it.
        const bool wasModified = document_->isModified();
        splitTypedRawBlocks();
        document_->setModified(wasModified);
        DocxSaveResult result = docx_->save(*document_);
        // save asks only whether there is a value, so even an empty joined text leads to a copy.
        if (!result.inPlace()) copyReason = result.lossyReasons.join(QStringLiteral("、"));
        return result.bytes;
    }
    if (ext_ == u"rtf") return RTFWriter::rtf(*document_);
    if (ext_ == u"odt") return odtBytes(*document_);
    if (ext_ == u"doc") {
        const auto doc = RichTextIO::convertWithLibreOffice(odtBytes(*document_), QStringLiteral("document.odt"),
                                                            QStringLiteral("doc"));
        if (!doc) throw DocIOError::unsupported(Files::nameOf(path_));
        return *doc;
    }
    if (isHTML(path_)) {
        const DocModel model = AttributedConverter::model(*document_, Files::stemOf(Files::nameOf(path_)));
        return HTMLWriter::string(model).toUtf8();
    }
    // A file without a lossy reason passed this encoding at load, so here it can fail only because
    // of text added since.
    if (const std::optional<QByteArray> bytes = encodedText()) return *bytes;
    // The typed text does not fit the file's encoding: a UTF-8 copy, without a mark.
    copyReason = QString::fromStdString(formatString(L("%@ で表せない文字があるため、UTF-8 のコピーに保存しました"),
                                                     {encodingName(encoding_).toStdString()}));
    return plainText(*document_, lineEnd_).toUtf8();
}

QString TextEditorModel::writeCopy(const QByteArray& bytes) {
    // Taken from the path rather than ext_, which is lower-cased, so "A.TXT" hands on "TXT".
    const QString ext = Files::extensionOf(Files::nameOf(path_));
    return OutputNamer::create(path_, ext, text("編集済み"), bytes);
}

TextEditorModel::SaveResult TextEditorModel::save(bool asCopy) {
    // After a failed load the document is empty, and writing it would wipe the file's content.
    if (loadFailed()) throw DocIOError::writeFailed(Files::nameOf(path_));
    SaveResult result;
    std::optional<QString> copyReason;
    // Must come before renderedBytes, which has no route for packages and would treat one as plain
    // text.
    if (ext_ == u"rtfd") {
        // A package is a folder, which is never replaced in place: it is saved as a new one.
        const RTFWriter::Package package = RTFWriter::rtfd(*document_);
        result.path = OutputNamer::createFolderWith(path_, text("編集済み"), Files::extensionOf(Files::nameOf(path_)),
                                                    [&](const OutputNamer::AddFile& add) {
                                                        add(QStringLiteral("TXT.rtf"), package.rtf);
                                                        for (const auto& [name, bytes] : package.attachments)
                                                            add(name, bytes);
                                                    });
        result.asCopy = true;
        setDirty(false);
        return result;
    }
    // All bytes exist before anything is written, so a failing writer leaves the file untouched.
    const QByteArray bytes = renderedBytes(copyReason);
    result.asCopy = asCopy || lossyReason_.has_value() || copyReason.has_value() || !handle_;
    if (result.asCopy) {
        result.path = writeCopy(bytes);
        // Set only for a reason found during this save; the one found at load is already shown in
        // the view's banner.
        result.note = copyReason;
    } else {
        const SafeWrite::Backup backup = SafeWrite::replace(*handle_, bytes);
        // Reached only when replace has not thrown, so the backup is no longer needed.
        SafeWrite::discard(backup);
        result.path = path_;
    }
    // Comes last, so that an exception leaves the document dirty and the user can try again.
    setDirty(false);
    return result;
}

}  // namespace zelk
