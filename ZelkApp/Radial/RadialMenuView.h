#pragma once
// Draws the radial menu from a RadialModel: a ring of segments, one per top-level node; a
// fan of child segments outside it for the node whose group is open; and the hub, which
// shows the pressed item's picture and caption, or the full title of the node under the
// pointer. Angles and radii are those of RadialGeometry, so what is drawn is what the hit
// test reports. Takes no input.
//
// A plain segment sits on the frosted backdrop, the hovered one is filled with the accent
// colour (with a soft shadow), and a group whose fan is open (or over one of whose children
// the pointer is) is the backdrop under a 0.28 accent tint. Groups carry a short arc near
// the ring's outer edge. Labels are the node's glyph over its short title (10 pt, shrunk to
// 0.7 before it is cut, at most 62 wide).
//
// The menu springs in from 0.88 of its size and fades in when `appeared` turns true (it only
// fades when the desktop has animations off), the fan scales in from 0.78 and fades over
// 0.12 s when it opens or closes.

#include "ZelkApp/Radial/RadialModel.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace zelk {

// A ring sector between two angles (degrees from straight up, clockwise) and two radii,
// each end pulled in by half the gap along both arcs so that neighbours stay `gap` apart.
struct AnnularSector {
    double startAngle = 0;
    double endAngle = 0;
    double innerRadius = 0;
    double outerRadius = 0;
    double gap = 0;

    // The outline, centred on the rectangle's middle.
    QPainterPath path(const QRectF& rect) const;
    bool operator==(const AnnularSector&) const = default;
};

class RadialMenuView : public QWidget {
    Q_OBJECT

public:
    enum class SegmentState { normal, hovered, open };

    RadialMenuView(RadialModel& model, double size, QWidget* parent = nullptr);
    ~RadialMenuView() override;

    // Whether the desktop asks for reduced motion (GNOME's enable-animations off).
    static bool systemReducesMotion();
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    // Whether the backdrop may be translucent (asked at each showing).
    void setCompositor(bool on);

    // Ends running animations at their final state (pictures, tests).
    void settle();

    // How inner segment i is drawn for the model as it is now.
    static SegmentState innerState(const RadialModel& model, int index);
    // The node whose fan is drawn, if any: an open parent that is a node with children.
    static std::optional<int> fanParent(const RadialModel& model);
    // Where a label at `angle` and `radius` sits, from the centre (y down).
    static QPointF labelOffset(double angle, double radius);
    // The sectors of the ring and of the open fan, as drawn.
    static std::vector<AnnularSector> innerSectors(int count);
    static std::vector<AnnularSector> fanSectors(int parent, int count, int childCount);

    // The shape everything is drawn in: hub, ring and open fan, in widget coordinates
    // (the window's mask where nothing composites).
    QPainterPath menuShape() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void modelChanged();
    bool dark() const;
    void paintSegment(QPainter& painter, const QPainterPath& shape, SegmentState state) const;
    void paintLabel(QPainter& painter, const MenuNode& node, double angle, double radius, SegmentState state,
                    double symbolSize) const;
    void paintHub(QPainter& painter) const;

    QPointer<RadialModel> model_;
    double size_;
    bool reduceMotion_ = false;
    bool compositor_ = false;
    // 0 hidden, 1 shown.
    double appearance_ = 0;
    // 0 closed, 1 open; shownFan_ stays set while a closing fan fades out.
    double fanAppearance_ = 0;
    std::optional<int> shownFan_;
    bool shownAppeared_ = false;
    QVariantAnimation* appear_ = nullptr;
    QVariantAnimation* fan_ = nullptr;
};

}  // namespace zelk
