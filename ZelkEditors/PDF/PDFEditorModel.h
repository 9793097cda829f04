#pragma once
// The state of one PDF editor window: the open document, the mode, the annotation tool and
// colour, the undo history and whether the document differs from its file.
//
// Every annotation change goes through add(), moved() or remove() and becomes one undo step;
// page and crop operations take a whole-document snapshot() first and end with
// pagesChanged(). There is no redo. Unsaved changes are derived: dirty is (number of undo
// records != savedDepth); a savedDepth of -1 keeps the document dirty until the next save.
//
// changed() is emitted after every change of the published state (everything with a
// setter, and the undo history). Main thread only. The model reaches its canvas through
// PDFCanvasLink, held weakly.

#include "ZelkPDF/Editing/PdfAnnotations.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zelk {

enum class PDFTool {
    select,
    fixText,
    text,
    highlight,
    underline,
    strike,
    pen,
    rect,
    oval,
    arrow,
    whiteout,
    redact,
    note,
    signature,
};

namespace PDFTools {
// The 14 tools in the order of the tool buttons.
const std::vector<PDFTool>& allCases();
// The raw value ("select", "fixText", ...) and back; the raw values match exactly.
QString rawValue(PDFTool tool);
std::optional<PDFTool> fromRawValue(const QString& raw);
// The icon name, the label shown (through L) and whether the tool draws in the chosen colour.
QString symbol(PDFTool tool);
QString label(PDFTool tool);
bool usesColor(PDFTool tool);
}  // namespace PDFTools

class PDFCanvasLink;

class PDFEditorModel : public QObject {
    Q_OBJECT

public:
    enum class Mode { view, annotate, crop, pages };

    // The largest serialised document a snapshot keeps, in bytes.
    static constexpr std::int64_t kSnapshotByteLimit = 80'000'000;
    // The most snapshots the undo history keeps.
    static constexpr int kMaxSnapshots = 10;

    struct AddOp {
        PdfAnnotation annotation;
        int page;
    };
    struct RemoveOp {
        PdfAnnotation annotation;
        int page;
    };
    struct MoveOp {
        PdfAnnotation annotation;
        Rect bounds;
    };
    struct SnapshotOp {
        QByteArray bytes;
        int selectedPage;
    };
    using Op = std::variant<AddOp, RemoveOp, MoveOp, SnapshotOp>;

    // The model of an opened document (not null); `path` is the file it came from.
    PDFEditorModel(QString path, std::unique_ptr<PdfDocument> document, Mode mode, QObject* parent = nullptr);
    ~PDFEditorModel() override;

    // Reads the file and opens it; nothing when the file cannot be read or is no readable
    // PDF, so that a damaged file never shows as an empty document that could be saved over
    // it. A locked document opens (the unlock prompt follows).
    static std::unique_ptr<PDFEditorModel> open(const QString& path, Mode mode);
    // What the window shows instead of a document that could not be opened.
    static QString openFailedText();

    const QString& path() const { return path_; }
    PdfDocument& document() { return *document_; }
    const PdfDocument& document() const { return *document_; }

    Mode mode() const { return mode_; }
    // Sets the mode and reacts as modeChanged() says.
    void setMode(Mode mode);
    PDFTool tool() const { return tool_; }
    void setTool(PDFTool tool);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool dirty() const { return dirty_; }
    int pageVersion() const { return pageVersion_; }
    int selectedPage() const { return selectedPage_; }
    // Clamped into the document's pages (0 for a document without pages).
    void setSelectedPage(int page);
    const std::optional<QString>& hint() const { return hint_; }
    void setHint(std::optional<QString> hint);
    bool sidebarVisible() const { return sidebarVisible_; }
    void setSidebarVisible(bool visible);
    bool applyToAll() const { return applyToAll_; }
    void setApplyToAll(bool all);
    const std::optional<Rect>& cropRect() const { return cropRect_; }
    void setCropRect(std::optional<Rect> rect);

    const std::vector<Op>& undoStack() const { return undoStack_; }
    int savedDepth() const { return savedDepth_; }

    // Adds the annotation to the page and records it; nothing for a page that does not exist
    // or an annotation already on a page.
    void add(const PdfAnnotation& annotation, int page);
    // Records that the annotation's bounds were `from` before the caller changed them.
    void moved(const PdfAnnotation& annotation, const Rect& from);
    // Removes the annotation from its page and records it; nothing when it is on no page.
    void remove(const PdfAnnotation& annotation);
    // Records the whole document before a page or crop operation.
    void snapshot();
    // Called once at the end of every page or crop operation.
    void pagesChanged();
    // Reverts the last record.
    void undo();
    // Resets per-mode state after `mode` changed (setMode calls it).
    void modeChanged(Mode mode);

    // Whether any annotation on any page carries the redaction marker, with any value.
    bool hasRedactions() const;
    // Whether every page shows the same size.
    bool pagesShareSize() const;

    // The saving flow: the document now matches its file.
    void markSaved();
    // Set when an in-place save burns in redactions: the history is gone.
    void clearHistoryForSave();
    // The save puts the document it wrote (the marks burnt in) in place of the open one.
    void replaceDocument(std::unique_ptr<PdfDocument> document);

    // The canvas, held weakly; set by whoever makes it.
    void setCanvas(QObject* canvas, PDFCanvasLink* link);

    // The crop preparation of the crop work, run on entering crop mode and after an undo in
    // it; empty until that work installs it.
    std::function<void()> prepareCrop;
    // Applies the crop frame (Return in crop mode); installed by the crop work.
    std::function<void()> applyCrop;

    // For tests: the largest snapshot kept (kSnapshotByteLimit by default).
    void setSnapshotByteLimitForTesting(std::int64_t limit) { snapshotByteLimit_ = limit; }

signals:
    void changed();

private:
    void updateDirty();
    void append(Op op);
    PDFCanvasLink* canvas() const;

    QString path_;
    std::unique_ptr<PdfDocument> document_;
    Mode mode_;
    PDFTool tool_ = PDFTool::select;
    QColor color_;
    bool dirty_ = false;
    int pageVersion_ = 0;
    int selectedPage_ = 0;
    std::optional<QString> hint_;
    bool sidebarVisible_ = false;
    bool applyToAll_ = false;
    std::optional<Rect> cropRect_;
    std::vector<Op> undoStack_;
    int savedDepth_ = 0;
    QPointer<QObject> canvasObject_;
    PDFCanvasLink* canvasLink_ = nullptr;
    std::int64_t snapshotByteLimit_ = kSnapshotByteLimit;
};

// What the model asks of the canvas that shows it (the canvas implements it).
class PDFCanvasLink {
public:
    virtual ~PDFCanvasLink() = default;
    // The display settings of the mode.
    virtual void configureForMode(PDFEditorModel::Mode mode) = 0;
    // The document object was replaced (undo of a snapshot).
    virtual void documentReplaced() = 0;
    // Draw the page again from the document's current bytes; -1 for every page.
    virtual void redrawPage(int pageIndex) = 0;
    virtual void redrawOverlay() = 0;
    // Take the keyboard focus, when in a window.
    virtual void takeFocus() = 0;
};

// The annotation key that marks the boxes of the redaction tool.
QString redactKey();

}  // namespace zelk
