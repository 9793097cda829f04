#pragma once
// The pictures an action takes out of a file, written as the files of one new folder beside
// it ("<name> (画像)"), shared by the picture extractions of every kind of file.

#include "ZelkCore/Registry/Registry.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <utility>

namespace zelk::PictureFolder {

// The name and bytes of the `index`th picture, asked for once each, in order.
using Picture = std::function<std::pair<QString, QByteArray>(std::size_t index)>;

// `count` pictures of `source` in a new folder (OutputNamer::createFolderWith: all of them
// or none), cancellation polled and progress reported from `from` to 1 as each is written;
// without any, the outcome says none was found and nothing is made.
FileOutcome write(const QString& source, const StepContext& step, std::size_t count, const Picture& picture,
                  double from);

}  // namespace zelk::PictureFolder
