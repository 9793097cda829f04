#pragma once
// What a finished engine action hands back to the runner.

#include "ZelkCore/Files/SafeWrite.h"

#include <QString>

#include <optional>
#include <vector>

namespace zelk {

struct EngineResult {
    // Absolute paths of the files and folders written, in the order of the selection.
    std::vector<QString> outputs;
    // One per file replaced in place, for Undo.
    std::vector<SafeWrite::Backup> backups;
    // The localised one-line summary.
    QString message;
    std::optional<QString> detail;
    // Text for the clipboard ("util.copytext").
    std::optional<QString> clipboardText;

    // A file that failed in a run that still had results: its name and the error's text.
    struct Failure {
        QString file;
        QString message;
        bool operator==(const Failure&) const = default;
    };
    // Every such file, in the order of the selection.
    std::vector<Failure> failures;

    bool operator==(const EngineResult&) const = default;
};

}  // namespace zelk
