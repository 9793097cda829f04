#pragma once
// What the tests that run the engine on real files share: backups in a cache folder of the
// test's own, a folder for the files, and the user text of a run that fails.

#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::test {

// XDG_CACHE_HOME pointed at a fresh folder for as long as it lives, and then given back.
class PrivateCache {
public:
    PrivateCache() : previous_(qgetenv("XDG_CACHE_HOME")) { qputenv("XDG_CACHE_HOME", folder_.path().toUtf8()); }
    ~PrivateCache() { qputenv("XDG_CACHE_HOME", previous_); }
    PrivateCache(const PrivateCache&) = delete;
    PrivateCache& operator=(const PrivateCache&) = delete;

    QString path() const { return folder_.path(); }

private:
    TempFolder folder_;
    QByteArray previous_;
};

class EngineFixture : public ::testing::Test {
protected:
    EngineResult run(std::string_view action, const std::vector<QString>& files, EngineOptions options = {},
                     const Engine::Cancelled& cancelled = {}) {
        return Engine(std::move(options)).run(action, files, {}, cancelled);
    }
    // The user text of the failure of a run; "(no failure)" when it succeeds.
    QString failure(std::string_view action, const std::vector<QString>& files, EngineOptions options = {}) {
        try {
            run(action, files, std::move(options));
        } catch (const std::exception& e) {
            return ErrorText::describe(e);
        }
        return QStringLiteral("(no failure)");
    }
    QString failure(std::string_view action, const QString& file, EngineOptions options = {}) {
        return failure(action, std::vector<QString>{file}, std::move(options));
    }

    PrivateCache cache;
    TempFolder dir;
};

}  // namespace zelk::test
