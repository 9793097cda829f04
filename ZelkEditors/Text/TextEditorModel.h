#pragma once
// The document behind one text editor window, without widgets: the file read once into one
// QTextDocument that the window's views share, what saving needs to write it back in the
// same format, and the state the window shows (dirty, preview, zoom, load failure).
//
// Routes by the lower-cased extension: DOCX, DOCM and DOTX through the Word round trip
// (DocxDocument); RTF, RTFD, ODT and DOC through the rich-text readers and writers; HTML and
// HTM through the HTML reader, always saved as a copy (the page is rebuilt from the model);
// everything else is plain text in the encoding it was read in.
//
// Plain text never changes silently: the bytes are decoded strictly (UTF-8, UTF-16 after its
// byte-order mark, Shift-JIS, EUC-JP), and the text the editor would write back from the
// freshly loaded document (its blocks joined by the file's line end, encoded in its encoding,
// its mark in front) must equal the bytes read. When it does not (bytes that decode in none
// of the encodings, a damaged UTF-16 file, mixed line ends, characters that do not map back),
// the model records a lossy reason and every save goes to a copy "name (編集済み).ext", so
// the opened file keeps its bytes. Typed text that the file's encoding cannot hold is saved to
// a UTF-8 copy, and the save says so.
//
// In-place saves go through SafeWrite with the handle opened at load: a file swapped for
// another (or a link) meanwhile is never written through. Main thread only.

#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkShared/Catalog/FileKind.h"

#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <memory>
#include <optional>

namespace zelk {

class DocxDocument;

class TextEditorModel : public QObject {
    Q_OBJECT

public:
    enum class Layout { paged, rich, plain };
    enum class Encoding { utf8, utf16LE, utf16BE, shiftJIS, eucJP };
    enum class LineEnd { lf, crlf, cr };

    // What decodeKeepingEncoding found.
    struct Decoded {
        QString text;
        Encoding encoding = Encoding::utf8;
        bool hadBOM = false;
        // Bytes that did not decode were replaced by U+FFFD.
        bool repaired = false;
    };

    // What one save wrote.
    struct SaveResult {
        QString path;
        bool asCopy = false;
        // Why the save went where it went when the user did not ask for it (localised).
        std::optional<QString> note;
    };

    // Reads the file at once; never throws (a failure is loadFailed() and loadError()).
    explicit TextEditorModel(const QString& path, QObject* parent = nullptr);
    ~TextEditorModel() override;

    const QString& path() const { return path_; }
    FileKind kind() const { return kind_; }
    Layout layout() const { return layout_; }
    static Layout layoutFor(const QString& path);

    // Why a save in place would lose content; every save then goes to a copy.
    const std::optional<QString>& lossyReason() const { return lossyReason_; }
    bool loadFailed() const { return loadError_.has_value(); }
    const std::optional<QString>& loadError() const { return loadError_; }

    // The whole text, shared by the views.
    QTextDocument* document() const { return document_.get(); }
    // The Word package behind a Word file (its page setup, header and footer); none for the
    // other formats and after a failed load.
    const DocxDocument* docx() const { return docx_.get(); }

    Encoding encoding() const { return encoding_; }
    bool hadBOM() const { return hadBOM_; }
    LineEnd lineEnd() const { return lineEnd_; }

    // Changed since opening or since the last successful save; follows the document's
    // modification flag.
    bool dirty() const { return document_->isModified(); }
    void setDirty(bool dirty);

    // The Markdown preview and its text, copied from the document when it is switched on.
    bool preview() const { return preview_; }
    const QString& previewText() const { return previewText_; }
    void setPreview(bool on);

    double zoom() const { return zoom_; }
    void setZoom(double zoom);

    // Writes the text back: in place, or to a new copy beside the file when `asCopy`, when
    // there is a lossy reason, or when the format's writer finds one. Clears dirty. Throws what
    // the writers and SafeWrite throw; nothing changes then.
    SaveResult save(bool asCopy);

    // The bytes of the plain text in the file's encoding, line end and mark; none when a
    // character has no mapping in the encoding.
    std::optional<QByteArray> encodedText() const;
    // The plain text of `document`: its blocks as they are (no space for a no-break space,
    // no line feed for U+2028), joined by `lineEnd`.
    static QString plainText(const QTextDocument& document, LineEnd lineEnd);

    static Decoded decodeKeepingEncoding(const QByteArray& bytes);
    static std::optional<QByteArray> encode(const QString& text, Encoding encoding, bool withBOM);
    // The line end of the first line break in `text` (LF without any).
    static LineEnd lineEndOf(const QString& text);

    // A Word run's format as the format of text typed after it: without the keys that tie it
    // to a piece the reader kept (raw XML, pictures) or made (list labels), so that typed text
    // is written as text.
    static QTextCharFormat typingFormat(QTextCharFormat format);

signals:
    // Any field the window shows changed (dirty, preview, zoom).
    void changed();

private:
    void load();
    void loadPlain(const QByteArray& bytes);
    QByteArray renderedBytes(std::optional<QString>& copyReason);
    QString writeCopy(const QByteArray& bytes);
    void splitTypedRawBlocks();

    QString path_;
    FileKind kind_;
    Layout layout_;
    QString ext_;
    std::optional<QString> lossyReason_;
    std::optional<QString> loadError_;
    std::shared_ptr<QTextDocument> document_;
    std::unique_ptr<DocxDocument> docx_;
    std::optional<SafeWrite::ReadHandle> handle_;
    Encoding encoding_ = Encoding::utf8;
    bool hadBOM_ = false;
    LineEnd lineEnd_ = LineEnd::lf;
    bool preview_ = false;
    QString previewText_;
    double zoom_ = 1.0;
};

}  // namespace zelk
