#pragma once
// The page sidebar of the PDF editor: one row per page with its thumbnail (drawn off the GUI
// thread) and number, and in the wide form (the pages mode) its name and size and a command
// bar below the list (左に回転, 右に回転, 複製, 空白ページを挿入, ファイルから挿入…, 削除). A
// click selects the page and shows it on the canvas, a secondary click opens the row menu
// for that row, and rows are reordered by dragging. The list is built anew at every change
// of the model's pageVersion. Main thread only.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <set>

class QMenu;

namespace zelk {

class PDFEditorActions;
class ToolButton;

// The list itself: a drop reports the dragged rows and the gap before which they land.
class PDFPageList : public QListWidget {
    Q_OBJECT

public:
    explicit PDFPageList(QWidget* parent = nullptr);
    std::function<void(const std::set<int>&, int)> onMove;

protected:
    void dropEvent(QDropEvent* event) override;
};

class PDFPageSidebar : public QWidget {
    Q_OBJECT

public:
    PDFPageSidebar(PDFEditorModel& model, PDFEditorActions& actions, QWidget* parent = nullptr);
    ~PDFPageSidebar() override;

    void setWide(bool wide);
    bool isWide() const { return wide_; }
    PDFPageList* list() const { return list_; }
    // The row menu for page `index` (the caller owns it).
    QMenu* rowMenu(int index, QWidget* parent);
    // "210 × 297 mm" for the page's crop box as shown.
    static QString sizeText(const PdfDocument& document, int index);
    // Waits for the thumbnails being drawn, for tests.
    void waitForThumbnails();
    int thumbnailsArrived() const { return thumbnailsArrived_; }
    // Shows the page on the canvas after a click on its row.
    std::function<void(int)> showPage;

private:
    void rebuild();
    void refreshSelection();
    void thumbnailArrived(int version, int index, const QImage& image);

    QPointer<PDFEditorModel> model_;
    PDFEditorActions* actions_;
    PDFPageList* list_ = nullptr;
    QWidget* commandBar_ = nullptr;
    ToolButton* delete_ = nullptr;
    bool wide_ = false;
    int builtVersion_ = -1;
    int builtCount_ = -1;
    int thumbnailsArrived_ = 0;
    QThreadPool pool_;
    std::shared_ptr<bool> alive_;
};

}  // namespace zelk
