#pragma once
// The user's folders of a vantrel that a test starts, all inside one temporary folder: the
// runtime folder (owner only, as a session's is), home, state, configuration, cache,
// temporary files and a folder of documents.
#include "ZelkShared/Bridge/Bridge.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <utility>

namespace zelk {

// Makes the folders under `root` and gives `environment` this process's environment pointed
// at them, with Qt drawing offscreen; this process's bridge reads the same runtime folder.
// False when a folder cannot be made.
inline bool makePrivateFolders(const QTemporaryDir& root, QProcessEnvironment& environment) {
    if (!root.isValid()) return false;
    for (const char* name : {"run", "home", "state", "config", "cache", "tmp", "docs"})
        if (!QDir().mkdir(root.filePath(QString::fromLatin1(name)))) return false;
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, const char*> places[] = {{"XDG_RUNTIME_DIR", "run"},  {"HOME", "home"},
                                                          {"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_CACHE_HOME", "cache"}, {"TMPDIR", "tmp"}};
    for (const auto& [variable, folder] : places)
        environment.insert(QString::fromLatin1(variable), root.filePath(QString::fromLatin1(folder)));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Bridge::setTestGroupOverride(root.filePath(QStringLiteral("run/vantrel")).toStdString());
    return true;
}

}  // namespace zelk
