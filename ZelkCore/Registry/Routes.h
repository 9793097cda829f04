#pragma once
// The engine's routing: one table from (file kind, action) to the reader that turns the file
// into a model and the writer that turns the model into the output. A new format is a row.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkShared/Catalog/FileKind.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk {

struct EngineOptions;

// A document output built in memory, before anything is written.
struct RenderedDocument {
    QByteArray bytes;
    // Files for a folder beside the output (the pictures of a Markdown file), named by the
    // writer from the output's stem; only written when `files` is not empty.
    std::optional<QString> folderName;
    std::vector<std::pair<QString, QByteArray>> folderFiles;
    // A remark for the result's detail (a pagination that stopped early).
    std::optional<QString> note;
};

// Reads the file (its path and all of its bytes) into a model.
using DocReader = std::function<DocModel(const QString& path, const QByteArray& bytes, const EngineOptions&)>;
// Asked during long renderings; true means the run was cancelled.
using RenderCancelled = std::function<bool()>;
// Renders a model for an output whose name without extension is `outputStem`. A writer that
// can stop part-way polls `cancelled` and throws EngineError::cancelled when it answers true.
using DocWriter = std::function<RenderedDocument(const DocModel& model, const QString& outputStem, const EngineOptions&,
                                                 const RenderCancelled& cancelled)>;

struct Route {
    FileKind kind;
    // Lower-case extensions the row takes; empty: every file of the kind.
    std::vector<std::string> extensions;
    // The action identifier ("to.pdf", "util.copytext").
    std::string action;
    DocReader read;
    // Empty for actions that only read ("util.copytext").
    DocWriter write;
    // Extension of the output file.
    QString outputExtension;
};

class RouteTable {
public:
    explicit RouteTable(std::vector<Route> rows) : rows_(std::move(rows)) {}

    // The routes of every format the system reads and writes.
    static const RouteTable& standard();

    // The row for the action and the file at `path` (judged by its name), or nothing.
    const Route* find(std::string_view action, const QString& path) const;

    const std::vector<Route>& rows() const { return rows_; }

private:
    std::vector<Route> rows_;
};

}  // namespace zelk
