#pragma once
// The one entrance through which a request's action runs. The request handler and, later,
// the radial menu and the prompts hand every action to it.

#include "ZelkPlatform/Base/Geometry.h"

#include <QString>

#include <optional>
#include <vector>

namespace zelk {

// Where a request came from; it decides where a notice or an editor appears.
struct ActionOrigin {
    // The file icon's frame, screen coordinates with y downwards.
    std::optional<Rect> iconFrame;
    bool onDesktop = false;
    // The pointer, screen coordinates of the sender with y upwards.
    std::optional<Point> mouse;

    bool operator==(const ActionOrigin&) const = default;
};

class ActionEntrance {
public:
    virtual ~ActionEntrance() = default;
    // Called on the main thread; returns at once, the work goes on asynchronously.
    virtual void run(const QString& action, const std::vector<QString>& files, const ActionOrigin& origin) = 0;
};

}  // namespace zelk
