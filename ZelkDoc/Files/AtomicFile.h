#pragma once
// The one way a whole file is written in a single step: the bytes go to a hidden file beside
// the target, which is synced and renamed over the target only once complete, so a reader never
// sees half a file and a failed write leaves what was there. Writers of every format save
// through it; rewriting a file the user chose, with a backup, is the engine's SafeWrite.

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelk::AtomicFile {

// Writes `bytes` to `path`; answers nothing on success, else why it failed (the target is then
// as it was and no hidden file is left).
[[nodiscard]] std::optional<QString> write(const QString& path, const QByteArray& bytes);

}  // namespace zelk::AtomicFile
