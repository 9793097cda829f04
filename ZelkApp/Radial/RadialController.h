#pragma once
// The main-thread half of the radial menu: the model the view draws and the panel the
// view floats in around the pointer. The press thread decides everything; the controller
// only shows it: open() for a fresh menu, update() while it is visible, close() to fade it.
//
// The panel is one window made at the first open and reused: 420 square, centred on the
// menu's centre, frameless, above every window, never focused or activated, and
// transparent for input, so every click reaches the window beneath it. Where a compositor
// runs its backdrop is translucent; elsewhere it is drawn flat and the window is shaped to
// the menu. Closing fades the panel over 0.12 s, then hides it. Main thread only.

#include "ZelkApp/Radial/PressMonitor.h"
#include "ZelkApp/Radial/RadialModel.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

class QPropertyAnimation;

namespace zelk {

class RadialMenuView;

class RadialController : public QObject {
    Q_OBJECT

public:
    static constexpr int kFadeMs = 120;

    explicit RadialController(QObject* parent = nullptr);
    ~RadialController() override;

    RadialModel& model() { return model_; }

    void open(const PressMonitor::Opened& opened);
    void update(RadialGeometry::Hit hit, std::optional<int> openParent, bool sticky);
    void close();

    // The panel; null before the first open.
    RadialMenuView* panel() const { return panel_.get(); }
    bool visible() const;

    // The panel's frame in Qt's coordinates for a centre in display coordinates, given the
    // primary display's origin in Qt's coordinates.
    static QRect panelFrame(Point center, QPoint primaryOrigin);
    // The hub's picture for the pressed files: the file's own icon for one file, the
    // "doc.on.doc" glyph for several.
    static QImage hubIcon(const std::vector<QString>& paths, bool dark);
    // The icon of a file type, by a file name with its extension; null when the desktop
    // has none.
    static QImage fileTypeIcon(const QString& fileName);
    // The hub's caption: the file's name, or "%d 項目" for several.
    static QString caption(const std::vector<QString>& paths);

private:
    void show(Point center);
    void reshape();

    RadialModel model_;
    std::unique_ptr<RadialMenuView> panel_;
    QPropertyAnimation* fade_ = nullptr;
    bool compositor_ = false;
};

}  // namespace zelk
