/*
 * Keeps the state of one PDF being edited: the document, mode, tool, selected page, crop frame and
 * a stack of undoable edits. Changes go out in two ways, as the changed signal and as direct calls
 * to the canvas when one is set. Annotation edits are stacked one by one; a page edit stores the
 * whole document through snapshot() beforehand and ends with pagesChanged(). Unsaved changes are
 * found by comparing the stack's depth with the depth at the last save, where -1 stands for a
 * saved state that undo cannot reach.
 */
#include "ZelkEditors/PDF/PDFEditorModel.h"

#include "ZelkCore/Files/SourceFile.h"
#include "ZelkShared/Localization/Localization.h"


#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

// raw is the name rawValue() gives out and fromRawValue() takes back. label is the key that L()
// translates at each call, so the table itself can stay constant.
struct ToolRow {
    PDFTool tool;
    const char* raw;
    const char* symbol;
    const char* label;
    bool usesColor;
};

constexpr ToolRow kTools[] = {
    {PDFTool::select, "select", "cursorarrow", "選択", false},
    {PDFTool::fixText, "fixText", "character.cursor.ibeam", "文字を修正", false},
    {PDFTool::text, "text", "textformat", "文字を追加", true},
    {PDFTool::highlight, "highlight", "highlighter", "ハイライト", true},
    {PDFTool::underline, "underline", "underline", "下線", true},
    {PDFTool::strike, "strike", "strikethrough", "取り消し線", true},
    {PDFTool::pen, "pen", "scribble", "手書き", true},
    {PDFTool::rect, "rect", "rectangle", "四角", true},
    {PDFTool::oval, "oval", "circle", "丸", true},
    {PDFTool::arrow, "arrow", "arrow.up.right", "矢印", true},
    {PDFTool::whiteout, "whiteout", "eraser", "白塗り", false},
    {PDFTool::redact, "redact", "rectangle.fill", "墨消し (保存時に画像化して元の文字を消す)", false},
    {PDFTool::note, "note", "note.text", "付箋", true},
    {PDFTool::signature, "signature", "signature", "署名", false},
};

// The enum value is the index, so kTools needs one row for each PDFTool, in the order of the enum.
// A row out of place would give one tool the name and symbol of another.
const ToolRow& row(PDFTool tool) { return kTools[static_cast<int>(tool)]; }

// The colour the tools start with.
const QColor kSystemYellow(255, 204, 0);

}  // namespace

namespace PDFTools {

const std::vector<PDFTool>& allCases() {
    static const std::vector<PDFTool> all = [] {
        std::vector<PDFTool> v;
        for (const ToolRow& r : kTools) v.push_back(r.tool);
        return v;
    }();
    return all;
}

QString rawValue(PDFTool tool) { return QString::fromLatin1(row(tool).raw); }

// The spelling must match exactly, case included: "pen" gives the pen, "Pen" gives nothing.
std::optional<PDFTool> fromRawValue(const QString& raw) {
    for (const ToolRow& r : kTools)
        if (raw == QLatin1String(r.raw)) return r.tool;
    return std::nullopt;
}

QString symbol(PDFTool tool) { return QString::fromLatin1(row(tool).symbol); }
QString label(PDFTool tool) { return QString::fromStdString(L(row(tool).label)); }
bool usesColor(PDFTool tool) { return row(tool).usesColor; }

}  // namespace PDFTools

// hasRedactions() looks for this key and the save hands it to the burn-in, so both must take it
// from here.
QString redactKey() { return QStringLiteral("/ZelkRedact"); }

// document must not be null, since its pages are counted at once. The starting mode does not pass
// through modeChanged(), so applyToAll_ is worked out here for a window opened in crop mode.
PDFEditorModel::PDFEditorModel(QString path, std::unique_ptr<PdfDocument> document, Mode mode, QObject* parent)
    : QObject(parent), path_(std::move(path)), document_(std::move(document)), mode_(mode), color_(kSystemYellow) {
    sidebarVisible_ = document_->pageCount() >= 2;
    if (mode_ == Mode::crop) applyToAll_ = pagesShareSize();
}

PDFEditorModel::~PDFEditorModel() = default;

// Null stands for a file that cannot be read, bytes that are no PDF, and an unlocked document
// without pages. A locked document is let through, as its password is asked for later.
std::unique_ptr<PDFEditorModel> PDFEditorModel::open(const QString& path, Mode mode) {
    QByteArray bytes;
    try {
        bytes = SourceFile::read(path);
    } catch (const std::exception&) {
        return nullptr;
    }
    std::unique_ptr<PdfDocument> document = PdfDocument::open(bytes);
    if (!document) return nullptr;
    // A document that opens without a page is one qpdf could not make sense of; editing it
    // and saving would replace the file by an empty one.
    if (!document->isLocked() && document->pageCount() == 0) return nullptr;
    return std::make_unique<PDFEditorModel>(path, std::move(document), mode);
}

QString PDFEditorModel::openFailedText() { return QString::fromStdString(L("PDF を開けませんでした")); }

// Setting the current mode again does nothing, which keeps a crop frame that modeChanged() would
// clear.
void PDFEditorModel::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit changed();
    modeChanged(mode);
}

void PDFEditorModel::setTool(PDFTool tool) {
    if (tool == tool_) return;
    tool_ = tool;
    emit changed();
}

void PDFEditorModel::setColor(const QColor& color) {
    color_ = color;
    emit changed();
}

void PDFEditorModel::setSelectedPage(int page) {
    // The inner max holds the upper bound at 0 for a document without pages, since std::clamp
    // needs a low bound no greater than the high one. With 5 pages, 9 becomes 4 and -1 becomes 0.
    const int clamped = std::clamp(page, 0, std::max(0, document_->pageCount() - 1));
    if (clamped == selectedPage_) return;
    selectedPage_ = clamped;
    emit changed();
}

void PDFEditorModel::setHint(std::optional<QString> hint) {
    hint_ = std::move(hint);
    emit changed();
}

void PDFEditorModel::setSidebarVisible(bool visible) {
    sidebarVisible_ = visible;
    emit changed();
}

void PDFEditorModel::setApplyToAll(bool all) {
    applyToAll_ = all;
    emit changed();
}

void PDFEditorModel::setCropRect(std::optional<Rect> rect) {
    cropRect_ = rect;
    emit changed();
}

void PDFEditorModel::setCanvas(QObject* canvas, PDFCanvasLink* link) {
    canvasObject_ = canvas;
    canvasLink_ = link;
}

// The link is given out only while canvasObject_ is set, so callers must test the result for null.
PDFCanvasLink* PDFEditorModel::canvas() const { return canvasObject_ ? canvasLink_ : nullptr; }

// Saved at depth 3, a fourth edit makes the document dirty and undoing it makes it clean again. A
// savedDepth_ of -1 equals no stack size, so the document stays dirty until the next save.
void PDFEditorModel::updateDirty() {
    dirty_ = static_cast<qsizetype>(undoStack_.size()) != savedDepth_;
    emit changed();
}

void PDFEditorModel::append(Op op) {
    undoStack_.push_back(std::move(op));
    updateDirty();
}

// The entry is stacked only after the annotation went in, so undo() has no refused one to take
// out.
void PDFEditorModel::add(const PdfAnnotation& annotation, int page) {
    if (!PdfAnnotations::add(*document_, page, annotation)) return;
    if (PDFCanvasLink* c = canvas()) c->redrawPage(page);
    append(AddOp{annotation, page});
}

// The caller has already moved the annotation; from holds its old bounds, which undo() sets again.
// An annotation found on no page gives -1 as the page to redraw.
void PDFEditorModel::moved(const PdfAnnotation& annotation, const Rect& from) {
    const std::optional<int> page = PdfAnnotations::pageOf(*document_, annotation);
    document_->contentChanged();
    if (PDFCanvasLink* c = canvas()) c->redrawPage(page.value_or(-1));
    append(MoveOp{annotation, from});
}

// The page is looked up before the removal, while the annotation is still on it; undo() needs it
// to put the annotation back.
void PDFEditorModel::remove(const PdfAnnotation& annotation) {
    const std::optional<int> page = PdfAnnotations::pageOf(*document_, annotation);
    if (!page || !PdfAnnotations::remove(*document_, *page, annotation)) return;
    if (PDFCanvasLink* c = canvas()) c->redrawPage(*page);
    append(RemoveOp{annotation, *page});
}

// Must run before the page edit, as it stores the document as it stands now. It does not work out
// the dirty state; pagesChanged() does that after the edit.
void PDFEditorModel::snapshot() {
    QByteArray bytes = document_->data();
    if (bytes.isEmpty()) return;
    // A document too large to keep gets no entry, so the coming edit cannot be undone, and -1
    // keeps it marked as unsaved.
    if (bytes.size() > snapshotByteLimit_) {
        savedDepth_ = -1;
        return;
    }
    undoStack_.push_back(SnapshotOp{std::move(bytes), selectedPage_});
    const auto isSnapshot = [](const Op& op) { return std::holds_alternative<SnapshotOp>(op); };
    if (std::count_if(undoStack_.begin(), undoStack_.end(), isSnapshot) > kMaxSnapshots) {
        const auto oldest = std::find_if(undoStack_.begin(), undoStack_.end(), isSnapshot);
        // Everything up to and including the oldest snapshot goes: an add, a snapshot and a move
        // at the bottom leave the move. The remaining entries have shifted down, so the saved
        // depth no longer fits and becomes -1.
        undoStack_.erase(undoStack_.begin(), oldest + 1);
        savedDepth_ = -1;
    }
}

void PDFEditorModel::pagesChanged() {
    updateDirty();
    if (savedDepth_ == -1) {
        dirty_ = true;
        emit changed();
    }
    ++pageVersion_;
    if (PDFCanvasLink* c = canvas()) c->documentReplaced();
    emit changed();
}

void PDFEditorModel::undo() {
    if (undoStack_.empty()) return;
    Op op = std::move(undoStack_.back());
    undoStack_.pop_back();
    PDFCanvasLink* c = canvas();
    int redraw = -1;
    bool replaced = false;
    if (auto* a = std::get_if<AddOp>(&op)) {
        PdfAnnotations::remove(*document_, a->page, a->annotation);
        redraw = a->page;
    } else if (auto* r = std::get_if<RemoveOp>(&op)) {
        PdfAnnotations::add(*document_, r->page, r->annotation);
        redraw = r->page;
    } else if (auto* m = std::get_if<MoveOp>(&op)) {
        m->annotation.setBounds(m->bounds);
        document_->contentChanged();
        redraw = PdfAnnotations::pageOf(*document_, m->annotation).value_or(-1);
    } else if (auto* s = std::get_if<SnapshotOp>(&op)) {
        if (std::unique_ptr<PdfDocument> restored = PdfEditing::reopen(*document_, s->bytes)) {
            document_ = std::move(restored);
            replaced = true;
            if (c) c->documentReplaced();
            // A restored document without pages gives page 0, which its readers find missing.
            selectedPage_ = std::max(0, std::min(document_->pageCount() - 1, s->selectedPage));
            ++pageVersion_;
            // The remaining entries hold annotations of the document just replaced, so they are
            // dropped and no further undo is possible. The saved depth counted those entries and
            // goes with them.
            undoStack_.clear();
            savedDepth_ = -1;
        }
    }
    updateDirty();
    if (c) {
        // After a restored snapshot documentReplaced() has already told the canvas, so a single
        // page is redrawn only for annotation edits.
        if (!replaced) c->redrawPage(redraw);
        c->redrawOverlay();
    }
    // The undone step may have changed the page under the frame, so the frame is set up anew.
    if (mode_ == Mode::crop && prepareCrop) prepareCrop();
    emit changed();
}

// mode_ is already set when this runs. The old frame is cleared and the canvas configured before
// prepareCrop() makes a new frame, which would otherwise be wiped again.
void PDFEditorModel::modeChanged(Mode mode) {
    cropRect_.reset();
    hint_.reset();
    if (mode == Mode::crop) applyToAll_ = pagesShareSize();
    PDFCanvasLink* c = canvas();
    if (c) c->configureForMode(mode);
    if (mode == Mode::crop) {
        if (prepareCrop) prepareCrop();
        if (c) c->takeFocus();
    }
    if (c) c->redrawOverlay();
    emit changed();
}

bool PDFEditorModel::hasRedactions() const {
    const QString key = redactKey();
    for (int p = 0; p < document_->pageCount(); ++p)
        for (const PdfAnnotation& a : PdfAnnotations::onPage(*document_, p))
            if (a.has(key)) return true;
    return false;
}

bool PDFEditorModel::pagesShareSize() const {
    // Sizes as shown: a turned page matches one of swapped sides; a point apart still matches.
    if (document_->pageCount() < 2) return false;
    std::optional<Size> first;
    for (int p = 0; p < document_->pageCount(); ++p) {
        const std::optional<PdfPage> page = document_->page(p);
        if (!page) return false;
        const Size s = page->displaySize();
        // Each page is compared with the first, not with its neighbour, so small steps cannot add
        // up: widths of 595, 596 and 597 fail at the third page, 2 points off.
        if (!first) first = s;
        else if (std::abs(first->width - s.width) > 1 || std::abs(first->height - s.height) > 1) return false;
    }
    return true;
}

void PDFEditorModel::markSaved() {
    savedDepth_ = static_cast<int>(undoStack_.size());
    updateDirty();
}

// Null is ignored. The history is left alone and changed is not emitted, so the caller follows
// with clearHistoryForSave() and pagesChanged(). The selected page is cut to the new page count.
void PDFEditorModel::replaceDocument(std::unique_ptr<PdfDocument> document) {
    if (!document) return;
    document_ = std::move(document);
    selectedPage_ = std::max(0, std::min(document_->pageCount() - 1, selectedPage_));
    if (PDFCanvasLink* c = canvas()) c->documentReplaced();
}

// An empty stack with a saved depth of 0 counts as clean, and later edits are counted from there.
void PDFEditorModel::clearHistoryForSave() {
    undoStack_.clear();
    savedDepth_ = 0;
    updateDirty();
}

}  // namespace zelk
