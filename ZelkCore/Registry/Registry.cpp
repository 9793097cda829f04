/*
 * Finds the entry for a file or action by scanning a list in registration order, so the first
 * match wins and an earlier registration shadows a later one. resolve() builds on the other
 * lookups: a per-file operation is tried first, then a reader paired with a writer. The pointers
 * handed out point into the registry's own vectors, so a later add() can invalidate them.
 */
#include "ZelkCore/Registry/Registry.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Registry/Registrations.h"

#include <QFile>

#include <algorithm>

namespace zelk {

namespace {

FileKind kindOf(const QString& path) { return FileKind::of(QFile::encodeName(path).toStdString()); }

bool takesExtension(const std::vector<std::string>& extensions, const QString& path) {
    return extensions.empty() ||
           std::find(extensions.begin(), extensions.end(), registryExtension(path)) != extensions.end();
}

}  // namespace

void StepContext::poll() const {
    if (cancelled && cancelled()) throw EngineError::cancelled();
}

std::string registryExtension(const QString& path) {
    std::string ext(pathExtension(QFile::encodeName(path).toStdString()));
    // Bytes of a non-ASCII name can be negative as plain char, which tolower does not accept,
    // hence unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool OperationEntry::takes(const QString& path) const {
    const FileKind kind = kindOf(path);
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end() && takesExtension(extensions, path);
}

const Registry& Registry::standard() {
    // Built once, on the first call; concurrent first callers wait until it is filled.
    static const Registry registry = [] {
        Registry made;
        registerStandardEntries(made);
        return made;
    }();
    return registry;
}

const ReaderEntry* Registry::reader(const QString& path) const {
    const FileKind kind = kindOf(path);
    for (const ReaderEntry& entry : readers_)
        if (entry.kind == kind && takesExtension(entry.extensions, path)) return &entry;
    return nullptr;
}

const WriterEntry* Registry::writer(std::string_view target) const {
    for (const WriterEntry& entry : writers_)
        if (entry.target == target) return &entry;
    return nullptr;
}

const OperationEntry* Registry::operation(std::string_view action, const QString& path) const {
    // Entries with only `selection` set are passed over, so resolve() does not yield them.
    for (const OperationEntry& entry : operations_)
        if (entry.action == action && entry.eachFile && entry.takes(path)) return &entry;
    return nullptr;
}

const OperationEntry* Registry::selectionOperation(std::string_view action) const {
    for (const OperationEntry& entry : operations_)
        if (entry.action == action && entry.selection) return &entry;
    return nullptr;
}

Registry::Resolution Registry::resolve(std::string_view action, const QString& path) const {
    if (const OperationEntry* op = operation(action, path)) return op;
    const ReaderEntry* source = reader(path);
    if (!action.starts_with("to.") || !source) return Unsupported{};
    const std::string_view target = action.substr(3);
    // The empty check keeps the bare action "to.", whose target is empty, from matching a reader
    // without a format.
    if (!source->format.empty() && source->format == target) return SameFormat{};
    const WriterEntry* out = writer(target);
    if (!out) return Unsupported{};
    // A writer with `workbook` set needs a workbook reader; any other pair needs `document` on
    // both sides.
    if (out->workbook ? !source->workbook : !(out->document && source->document)) return Unsupported{};
    return Conversion{source, out};
}

}  // namespace zelk
