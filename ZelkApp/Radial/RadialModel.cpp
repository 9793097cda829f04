/*
 * Implements the two larger members of the radial menu's model: the icon setter and the lookup
 * that turns the current hit into a node's title.
 */
#include "ZelkApp/Radial/RadialModel.h"

namespace zelk {

void RadialModel::setIcon(const QImage& value) {
    // Clearing an already empty icon is no change; every other call emits, even with an equal
    // picture, as images are not compared.
    if (icon_.isNull() && value.isNull()) return;
    icon_ = value;
    emit changed();
}

std::optional<std::string> RadialModel::hoveredTitle() const {
    const auto valid = [](auto index, const auto& list) { return index >= 0 && std::size_t(index) < list.size(); };
    switch (hit_.kind()) {
        case RadialGeometry::Hit::Kind::inner:
            if (valid(hit_.index(), nodes_)) return nodes_[std::size_t(hit_.index())].title;
            return std::nullopt;
        case RadialGeometry::Hit::Kind::outer: {
            // The parent index is checked before its children are read, then the child index on
            // its own.
            if (!valid(hit_.index(), nodes_)) return std::nullopt;
            const auto& children = nodes_[std::size_t(hit_.index())].children;
            if (valid(hit_.child(), children)) return children[std::size_t(hit_.child())].title;
            return std::nullopt;
        }
        case RadialGeometry::Hit::Kind::hub:
            break;
    }
    return std::nullopt;
}

}  // namespace zelk
