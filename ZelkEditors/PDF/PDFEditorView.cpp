/*
 * Builds the editor's controls around one model and keeps them in step with it. Input goes one
 * way: a control calls the model, the actions object or the crop functions, the model emits
 * changed(), and refresh() copies the model's state back into the widgets. Handlers that refresh()
 * can itself set off first compare with the model, which ends the loop. The constructor makes
 * every widget before it connects changed(), because refresh() uses the widget pointers without
 * checking them.
 */
#include "ZelkEditors/PDF/PDFEditorView.h"

#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/ToolBar.h"
#include "ZelkEditors/Framework/SplitButton.h"
#include "ZelkEditors/PDF/PDFCrop.h"
#include "ZelkEditors/PDF/PDFEditor.h"
#include "ZelkEditors/PDF/PDFPageSidebar.h"
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkShared/Localization/Localization.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelk {

// makeToolRow() pairs these colours with its list of names by position, so a colour added or moved
// here needs the same change there.
std::vector<QColor> PDFEditorView::palette() {
    return {QColor(255, 204, 0), QColor(52, 199, 89), QColor(0, 122, 255), QColor(255, 45, 85), QColor(255, 59, 48),
            QColor(0, 0, 0)};
}

// An empty result is passed on to the model as well, which clears the previous tool's hint and
// lets refresh() hide the hint bar.
std::optional<QString> PDFEditorView::hintFor(PDFTool tool) {
    switch (tool) {
        case PDFTool::fixText: return text("直したい行をクリックしてください");
        case PDFTool::redact: return text("消したい範囲をドラッグ。保存するとそのページは画像になり、元の文字は残りません");
        case PDFTool::signature: return text("署名を置く場所をクリックしてください");
        default: return std::nullopt;
    }
}

// lastTool_ starts as the model's own tool, so the first refresh() sees no tool change and leaves
// the model's hint alone.
PDFEditorView::PDFEditorView(PDFEditorModel& model, PDFEditorActions& actions, EditorPanel* panel, QWidget* parent)
    : QWidget(parent), model_(&model), actions_(&actions), panel_(panel), lastTool_(model.tool()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    makeToolRow();
    column->addWidget(toolRow_);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->setContentsMargins(0, 0, 0, 0);
    sidebar_ = new PDFPageSidebar(model, actions, this);
    body->addWidget(sidebar_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider_ = divider;
    body->addWidget(divider_);

    auto* canvasColumn = new QVBoxLayout;
    canvasColumn->setSpacing(0);
    canvasColumn->setContentsMargins(0, 0, 0, 0);
    auto* cropCanvas = new PDFCropCanvas(this);
    canvas_ = cropCanvas;
    canvas_->setModel(&model);
    // Installed before the mode check further down, which calls prepareCrop only if it has been
    // set by then.
    PDFCrop::install(model, *cropCanvas);
    canvasColumn->addWidget(canvas_, 1);
    hintBar_ = new EditorBottomBar(this);
    hint_ = new QLabel(hintBar_);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    hintBar_->row()->addWidget(hint_, 1);
    canvasColumn->addWidget(hintBar_);
    makeCropBar();
    canvasColumn->addWidget(cropBar_);
    body->addLayout(canvasColumn, 1);
    column->addLayout(body, 1);

    sidebar_->showPage = [this](int page) { canvas_->goToPage(page); };
    // Scrolling the canvas selects the page in the model. A click in the sidebar sets the model
    // first and then scrolls, so the page reported back is already selected and ends here. In crop
    // mode the crop preparation runs again for the newly selected page.
    connect(canvas_, &PdfCanvas::pageChanged, this, [this](int page) {
        if (!model_ || page < 0 || page == model_->selectedPage()) return;
        model_->setSelectedPage(page);
        if (model_->mode() == PDFEditorModel::Mode::crop && model_->prepareCrop) model_->prepareCrop();
    });

    // The model may have been created in any mode, and this view makes no setMode() call at the
    // start, so the canvas settings and the crop preparation are applied here once.
    canvas_->configure(model.mode());
    if (model.mode() == PDFEditorModel::Mode::crop && model.prepareCrop) model.prepareCrop();
    connect(&model, &PDFEditorModel::changed, this, &PDFEditorView::refresh);
    refresh();
}

// A changed three-page a.pdf gives "a.pdf — 3 ページ ・ 編集済み" when the texts are not translated. The
// count is put in by replacing "%d", so a translation has to keep that mark.
QString PDFEditorView::windowTitleText() const {
    if (!model_) return {};
    QString subtitle = text("%d ページ").replace(QStringLiteral("%d"), QString::number(model_->document().pageCount()));
    if (model_->dirty()) subtitle += QStringLiteral(" ・ ") + text("編集済み");
    return QFileInfo(model_->path()).fileName() + QStringLiteral(" — ") + subtitle;
}

QWidget* PDFEditorView::makeToolbar() {
    auto* bar = new EditorToolRow(this);
    sidebarToggle_ = new ToolButton(QStringLiteral("sidebar.left"), text("サイドバーを表示/隠す"), [this] {
        if (model_) model_->setSidebarVisible(!model_->sidebarVisible());
    }, bar);

    using Mode = PDFEditorModel::Mode;
    // The button ids are the numeric values of Mode. The handler below casts them back, and
    // refresh() finds the segment to check by the same cast.
    const ModePicker picker = makeModePicker({{int(Mode::view), "表示"},
                                              {int(Mode::annotate), "マークアップ"},
                                              {int(Mode::crop), "トリミング"},
                                              {int(Mode::pages), "ページ"}},
                                             bar);
    modes_ = picker.group;
    // On the segment turned on, whether clicked or toggled (a screen reader toggles it).
    connect(modes_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        const auto mode = static_cast<PDFEditorModel::Mode>(id);
        // Switching segments reports the old one going off and the new one going on; only the
        // latter counts. The comparison stops the setChecked() in refresh() from setting the same
        // mode again.
        if (on && model_ && model_->mode() != mode) model_->setMode(mode);
    });

    undo_ = new ToolButton(QStringLiteral("arrow.uturn.backward"), text("取り消す"), [this] {
        if (model_) model_->undo();
    }, bar);

    save_ = new SplitButton(text("保存"), bar);
    auto* menu = new QMenu(save_);
    menu->addAction(text("コピーとして保存"), this, [this] { actions_->save(true, false); });
    menu->addSeparator();
    resetCrop_ = menu->addAction(text("トリミングを元に戻す"), this, [this] {
        if (model_) PDFCrop::resetCrop(*model_);
    });
    save_->setMenu(menu);
    // The button can be enabled without unsaved changes, when refresh() keeps it on for the crop
    // reset in its menu. A click on the main part then does nothing.
    connect(save_, &QToolButton::clicked, this, [this] {
        if (model_ && model_->dirty()) actions_->save(false, false);
    });

    bar->add(sidebarToggle_);
    bar->addStretch();
    bar->add(picker.widget);
    bar->addStretch();
    bar->add(undo_);
    bar->add(save_);
    return bar;
}

// Fills tools_, through which refresh() later marks the chosen button. The swatches stand after
// the stretch, at the far end of the row.
void PDFEditorView::makeToolRow() {
    toolRow_ = new EditorToolRow(this);
    for (PDFTool tool : PDFTools::allCases()) {
        auto* button = new ToolButton(PDFTools::symbol(tool), PDFTools::label(tool), [this, tool] {
            if (model_) model_->setTool(tool);
        }, toolRow_);
        tools_.emplace_back(tool, button);
        toolRow_->add(button);
        // A separator follows each of these five tools. In the order of the enum this makes groups
        // of 1, 2, 3, 4, 2 and 2 buttons.
        if (tool == PDFTool::select || tool == PDFTool::text || tool == PDFTool::strike || tool == PDFTool::arrow ||
            tool == PDFTool::redact)
            toolRow_->add(new ToolSeparator(toolRow_));
    }
    toolRow_->addStretch();
    // One name per palette() colour, in the same order; the loop below indexes this array by the
    // palette's size, so it must not be shorter.
    const char* names[] = {"黄", "緑", "青", "ピンク", "赤", "黒"};
    const std::vector<QColor> colors = palette();
    std::vector<std::pair<QColor, QString>> named;
    for (std::size_t i = 0; i < colors.size(); ++i) named.emplace_back(colors[i], text(names[i]));
    swatchRow_ = new ColorSwatches(named, ColorSwatches::Look{}, [this](const QColor& color) {
        if (model_) model_->setColor(color);
    }, toolRow_);
    toolRow_->add(swatchRow_);
}

void PDFEditorView::makeCropBar() {
    cropBar_ = new EditorBottomBar(this);
    auto* detect = new QPushButton(text("余白を自動検出"), cropBar_);
    detect->setAccessibleName(detect->text());
    connect(detect, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        PDFCrop::autoDetectCrop(*model_);
        canvas_->redrawOverlay();
    });
    applyAll_ = new QCheckBox(text("すべてのページに適用"), cropBar_);
    applyAll_->setAccessibleName(applyAll_->text());
    // refresh() also sets this box, which emits toggled again; the comparison keeps that from
    // writing to the model a second time.
    connect(applyAll_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_ && model_->applyToAll() != on) model_->setApplyToAll(on);
    });
    auto* note = new QLabel(text("Shift で縦横比を固定・矢印キーで微調整"), cropBar_);
    note->setForegroundRole(QPalette::PlaceholderText);
    // With no minimum width and an ignored size hint the note gives way first, so its long text
    // does not force the window to stay wide.
    note->setMinimumWidth(0);
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cancel = new QPushButton(text("キャンセル"), cropBar_);
    cancel->setAccessibleName(cancel->text());
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (model_ && model_->mode() == PDFEditorModel::Mode::crop) model_->setMode(PDFEditorModel::Mode::view);
    });
    cropApply_ = new QPushButton(text("切り取る"), cropBar_);
    cropApply_->setAccessibleName(cropApply_->text());
    // applyCrop is an empty function until it is installed, and calling an empty std::function
    // throws, hence the test.
    connect(cropApply_, &QPushButton::clicked, this, [this] {
        if (model_ && model_->applyCrop) model_->applyCrop();
    });
    cropBar_->add(detect);
    cropBar_->add(applyAll_);
    cropBar_->row()->addSpacing(8);
    cropBar_->row()->addWidget(note, 1);
    cropBar_->add(cancel);
    cropBar_->add(cropApply_);
}

// Runs after every changed() and must stay repeatable: it can be entered again from the setters it
// calls.
void PDFEditorView::refresh() {
    if (!model_) return;
    PDFEditorModel& m = *model_;
    const PDFEditorModel::Mode mode = m.mode();
    // lastTool_ is updated before setHint(), so the nested call passes this branch and does the
    // rest of the work. The hint is thus replaced only when the tool changes, not on every
    // refresh.
    if (m.tool() != lastTool_) {
        lastTool_ = m.tool();
        m.setHint(hintFor(lastTool_));
        return;  // setHint comes back here
    }
    if (QAbstractButton* segment = modes_->button(static_cast<int>(mode))) segment->setChecked(true);
    sidebarToggle_->setEnabled(mode != PDFEditorModel::Mode::pages);
    undo_->setEnabled(!m.undoStack().empty());
    const bool crops = PDFCrop::hasCrops(m);
    // Existing crops keep the button enabled even in an unchanged document; otherwise the menu
    // entry that resets them could not be reached.
    save_->setEnabled(m.dirty() || crops);
    resetCrop_->setEnabled(crops);

    toolRow_->setVisible(mode == PDFEditorModel::Mode::annotate);
    for (auto& [tool, button] : tools_) button->setSelected(tool == m.tool());
    swatchRow_->setVisible(PDFTools::usesColor(m.tool()));
    swatchRow_->setCurrent(m.color());

    const bool showSidebar = mode == PDFEditorModel::Mode::pages || m.sidebarVisible();
    sidebar_->setVisible(showSidebar);
    divider_->setVisible(showSidebar);
    const bool wide = mode == PDFEditorModel::Mode::pages;
    // setWide() rebuilds the whole page list and starts the thumbnails again, so it is called only
    // when the width really changes.
    if (sidebar_->isWide() != wide) sidebar_->setWide(wide);

    hintBar_->setVisible(mode == PDFEditorModel::Mode::annotate && m.hint().has_value());
    hint_->setText(m.hint().value_or(QString()));
    cropBar_->setVisible(mode == PDFEditorModel::Mode::crop);
    applyAll_->setEnabled(m.document().pageCount() >= 2);
    applyAll_->setChecked(m.applyToAll());
    // Without a crop frame there is nothing to apply.
    cropApply_->setEnabled(m.cropRect().has_value());

    if (panel_) panel_->setTitle(windowTitleText());
}

}  // namespace zelk
