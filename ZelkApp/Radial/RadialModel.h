#pragma once
// What the radial menu shows: the top-level nodes, what the pointer is over, the open fan,
// the picture and caption of the hub, and whether the menu is shown at full size. One
// instance serves every menu; each setter emits changed() when its value changes, and the
// view redraws from it. Main thread only.

#include "ZelkApp/Base/ObservedModel.h"
#include "ZelkShared/Catalog/MenuNode.h"
#include "ZelkShared/Radial/RadialGeometry.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace zelk {

class RadialModel : public ObservedModel {
    Q_OBJECT

public:
    explicit RadialModel(QObject* parent = nullptr) : ObservedModel(parent) {}

    const std::vector<MenuNode>& nodes() const { return nodes_; }
    RadialGeometry::Hit hit() const { return hit_; }
    std::optional<int> openParent() const { return openParent_; }
    // The hub's picture; a null image shows the caption alone.
    const QImage& icon() const { return icon_; }
    const QString& caption() const { return caption_; }
    bool appeared() const { return appeared_; }
    // Mirrors the press thread's sticky state; drawn no differently.
    bool sticky() const { return sticky_; }

    void setNodes(const std::vector<MenuNode>& value) { update(nodes_, value); }
    void setHit(RadialGeometry::Hit value) { update(hit_, value); }
    void setOpenParent(std::optional<int> value) { update(openParent_, value); }
    void setIcon(const QImage& value);
    void setCaption(const QString& value) { update(caption_, value); }
    void setAppeared(bool value) { update(appeared_, value); }
    void setSticky(bool value) { update(sticky_, value); }

    // Pictures only: the backdrops drawn flat, dark or light from snapshotDark instead of
    // the palette.
    bool flatForSnapshot = false;
    bool snapshotDark = false;

    // The full title of the node under the pointer; none on the hub or for a hit that
    // points outside the nodes.
    std::optional<std::string> hoveredTitle() const;

private:
    std::vector<MenuNode> nodes_;
    RadialGeometry::Hit hit_ = RadialGeometry::Hit::hub();
    std::optional<int> openParent_;
    QImage icon_;
    QString caption_;
    bool appeared_ = false;
    bool sticky_ = false;
};

}  // namespace zelk
