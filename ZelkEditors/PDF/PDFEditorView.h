#pragma once
// The content of the PDF editor's window: the toolbar (sidebar, the mode picker 表示 /
// マークアップ / トリミング / ページ, undo, the save menu), the annotation tool row in the
// markup mode, the page sidebar (wide in the pages mode), the canvas and at most one bottom
// bar: the crop bar in the crop mode, the hint in the markup mode. The window title is the
// file name followed by "%d ページ" and, while there are changes, " ・ 編集済み". Every
// control's accessible name is its label or tooltip. Main thread only.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace zelk {

class ColorSwatches;
class EditorBottomBar;
class EditorPanel;
class EditorToolRow;
class PDFEditorActions;
class PdfCanvas;
class PDFPageSidebar;
class ToolButton;

class PDFEditorView : public QWidget {
    Q_OBJECT

public:
    PDFEditorView(PDFEditorModel& model, PDFEditorActions& actions, EditorPanel* panel, QWidget* parent = nullptr);

    PDFEditorModel& model() const { return *model_; }
    PdfCanvas* canvas() const { return canvas_; }
    PDFPageSidebar* sidebar() const { return sidebar_; }
    QPushButton* cropButton() const { return cropApply_; }
    // The title the panel shows now.
    QString windowTitleText() const;
    // The six colours of the palette, in order.
    static std::vector<QColor> palette();
    // The hint a tool shows when chosen; nothing for most tools.
    static std::optional<QString> hintFor(PDFTool tool);

private:
    QWidget* makeToolbar();
    void makeToolRow();
    void makeCropBar();
    void refresh();

    QPointer<PDFEditorModel> model_;
    PDFEditorActions* actions_;
    QPointer<EditorPanel> panel_;
    PdfCanvas* canvas_ = nullptr;
    PDFPageSidebar* sidebar_ = nullptr;
    QWidget* divider_ = nullptr;
    ToolButton* sidebarToggle_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    ToolButton* undo_ = nullptr;
    QToolButton* save_ = nullptr;
    QAction* resetCrop_ = nullptr;
    EditorToolRow* toolRow_ = nullptr;
    std::vector<std::pair<PDFTool, ToolButton*>> tools_;
    ColorSwatches* swatchRow_ = nullptr;
    EditorBottomBar* hintBar_ = nullptr;
    QLabel* hint_ = nullptr;
    EditorBottomBar* cropBar_ = nullptr;
    QCheckBox* applyAll_ = nullptr;
    QPushButton* cropApply_ = nullptr;
    PDFTool lastTool_ = PDFTool::select;
};

}  // namespace zelk
