/*
 * Turns pointer offsets from the menu's centre into hits on the hub, a top-level sector or a fan's
 * child. hit picks the zone by distance, then angle gives the direction that innerIndex or
 * childIndex resolves to an index. The functions keep no state: the open fan comes in as an
 * argument. normalize and delta handle the seam between 360 and 0.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Radial/RadialGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::RadialGeometry {

namespace {

int atLeastOne(int count) { return std::max(count, 1); }

}  // namespace

double angle(double dx, double dy) {
    // Passing dx first and negating dy puts 0 straight up and makes angles grow clockwise: the
    // offset (1, 0) gives 90.
    double degrees = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
    if (degrees < 0) degrees += 360;
    return degrees;
}

double normalize(double value) {
    double r = std::fmod(value, 360.0);
    if (r < 0) r += 360;
    return r;
}

double delta(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d < 0) d += 360;
    if (d > 180) d -= 360;
    return d;
}

double segmentAngle(int count) { return 360.0 / atLeastOne(count); }

double innerCenter(int index, int count) { return index * 360.0 / atLeastOne(count); }

int innerIndex(double value, int count) {
    if (count < 1) return -1;
    const double s = 360.0 / count;
    // Half a sector is added because sector 0 is centred on 0: with four sectors, 350 becomes 35
    // and falls in slot 0.
    const double a = normalize(value + s / 2);
    // a lies in [0, 360), so the quotient is a small non-negative number.
    const int slot = static_cast<int>(std::floor(a / s));
    return slot % count;
}

double childArcWidth(int count) { return std::min(330.0 / atLeastOne(count), childArc); }

std::vector<double> childCenters(double parentAngle, int count) {
    std::vector<double> centers;
    if (count < 1) return centers;
    const double w = childArcWidth(count);
    // Three children around 90 are 40 wide each, so the first centre is 50 and the others 90 and
    // 130.
    const double first = parentAngle - (count - 1) * w / 2;
    centers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) centers.push_back(normalize(first + i * w));
    return centers;
}

std::optional<int> childIndex(double value, double parentAngle, int count) {
    const std::vector<double> centers = childCenters(parentAngle, count);
    if (centers.empty()) return std::nullopt;
    int best = 0;
    double bestDistance = std::abs(delta(value, centers[0]));
    for (std::size_t i = 1; i < centers.size(); ++i) {
        const double distance = std::abs(delta(value, centers[i]));
        if (distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    // A full width, not half, lets the pointer overshoot the fan's ends by half a child: three
    // children around 90 accept 10 to 170.
    if (bestDistance <= childArcWidth(count)) return best;
    return std::nullopt;
}

Hit hit(double dx, double dy, const std::vector<int>& childCounts, std::optional<int> openParent) {
    const double r = std::hypot(dx, dy);
    if (r < hubRadius) return Hit::hub();
    const int n = static_cast<int>(childCounts.size());
    if (n == 0) return Hit::hub();
    const double a = angle(dx, dy);
    if (r < outerThreshold) return Hit::inner(innerIndex(a, n));

    const auto count = [&](int index) { return childCounts[static_cast<std::size_t>(index)]; };
    if (openParent && *openParent >= 0 && *openParent < n && count(*openParent) > 0) {
        const int p = *openParent;
        if (const auto c = childIndex(a, innerCenter(p, n), count(p))) return Hit::outer(p, *c);
    }
    const int i = innerIndex(a, n);
    if (count(i) >= 1) {
        if (const auto c = childIndex(a, innerCenter(i, n), count(i))) return Hit::outer(i, *c);
    }
    // Even beyond the outer threshold, a direction with no child near it counts as its top-level
    // sector.
    return Hit::inner(i);
}

}  // namespace zelk::RadialGeometry
