#pragma once
// The user's handwritten signature: its fitting into the signature box and the file it is
// kept in.
//
// A signature is a list of strokes, each a list of points, in signature units: a box 1.0 wide
// and 0.4 high, origin at its lower left, y up. The file is "signature.json" in the folder
// "Vantrel" of the user's data folder (XDG_DATA_HOME), one compact JSON array of strokes of
// [x, y] pairs; a folder "Zelk" beside it is the old place of the file and is copied once
// while only it exists. The folder is private to the user (0700), the file too (0600); it is
// read up to kMaxFileBytes. A file that cannot be read or is not of that shape counts as no
// signature, with a warning in the log. Main thread.

#include "ZelkPlatform/Base/Geometry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk {

using SignatureStroke = std::vector<Point>;
using Signature = std::vector<SignatureStroke>;

namespace SignatureFit {
// The box's size in signature units and the smallest extent (pad points) fitting uses.
inline constexpr double kWidth = 1.0;
inline constexpr double kHeight = 0.4;
inline constexpr double kMinExtent = 1.0;
// Strokes in pad coordinates (y down) fitted into the box, aspect kept, centred along the
// direction that does not limit, turned upright. Empty without points.
Signature normalized(const Signature& padStrokes);
}  // namespace SignatureFit

namespace SignatureStore {

// The most bytes of a signature file that are read; a larger file is no signature.
inline constexpr std::int64_t kMaxFileBytes = 1 << 20;

// The signature file's path, after preparing its folder (the old folder copied while only it
// exists; the folder made, private to the user).
QString fileURL();
// The stored signature; nothing when none can be read. Points that are not two numbers are
// dropped; a stroke left without points stays, empty.
std::optional<Signature> load();
// Stores the signature, replacing the file atomically; failures are logged only.
void save(const Signature& signature);

// The compact JSON the file holds.
QByteArray encode(const Signature& signature);
// The strokes of a file's bytes; nothing when they are not of the file's shape.
std::optional<Signature> decode(const QByteArray& bytes);

}  // namespace SignatureStore

}  // namespace zelk
