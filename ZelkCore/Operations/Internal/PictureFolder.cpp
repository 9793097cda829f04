/*
 * Pulls pictures one at a time from a callback and hands them to a folder writer, so a picture is
 * made after the previous one was added; a count of zero returns a message and no outputs.
 */
#include "ZelkCore/Operations/Internal/PictureFolder.h"

#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Internal/Text.h"

namespace zelk::PictureFolder {

FileOutcome write(const QString& source, const StepContext& step, std::size_t count, const Picture& picture,
                  double from) {
    FileOutcome outcome;
    if (count == 0) {
        outcome.message = tr("画像が見つかりませんでした");
        return outcome;
    }
    outcome.outputs.push_back(
        OutputNamer::createFolderWith(source, tr("画像"), {}, [&](const OutputNamer::AddFile& add) {
            for (std::size_t i = 0; i < count; ++i) {
                step.poll();
                const auto [name, bytes] = picture(i);
                add(name, bytes);
                // From 0.8 with 4 pictures this reports 0.85, 0.9, 0.95 and 1.
                step.report(from + (1 - from) * static_cast<double>(i + 1) / static_cast<double>(count));
            }
        }));
    return outcome;
}

}  // namespace zelk::PictureFolder
