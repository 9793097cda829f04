#include "ZelkApp/Shell/Warmup.h"

#include "ZelkCore/Engine/Engine.h"
#include "ZelkShared/Catalog/Act.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <string_view>

namespace zelk::Warmup {

namespace {

// The page as a picture about the size of a thumbnail (an A4 page at 64 points on its long
// side), which is what loading the drawing path needs.
constexpr std::int64_t kThumbnailDPI = 6;

// Runs one action on `file`; what goes wrong only means that path stays cold, and leaves
// `complete` false.
EngineResult attempt(const Engine& engine, std::string_view action, const QString& file, bool& complete) {
    try {
        EngineResult result = engine.run(action, {file});
        if (result.failures.empty()) return result;
    } catch (const std::exception&) {}
    complete = false;
    return {};
}

}  // namespace

void run(QThreadPool& pool, QObject* context) {
    QTimer::singleShot(kDelayMs, context, [&pool] { pool.start([] { pass(); }); });
}

bool pass() {
    QTemporaryDir folder;
    if (!folder.isValid()) return false;
    const QString source = folder.filePath(QStringLiteral("vantrel-warmup.md"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) return false;
        if (file.write(QStringLiteral("# Vantrel\n\nウォームアップ warm-up\n\n- a\n- b\n").toUtf8()) < 0) return false;
    }
    EngineOptions options;
    options.imageDPI = kThumbnailDPI;
    const Engine engine(options);
    bool complete = true;
    (void)attempt(engine, Act::toHTML, source, complete);
    (void)attempt(engine, Act::toDOCX, source, complete);
    const EngineResult pdf = attempt(engine, Act::toPDF, source, complete);
    if (pdf.outputs.empty()) return false;
    (void)attempt(engine, Act::copyText, pdf.outputs.front(), complete);
    (void)attempt(engine, Act::toJPEG, pdf.outputs.front(), complete);
    return complete;
}

}  // namespace zelk::Warmup
