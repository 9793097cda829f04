#include "ZelkApp/Shell/Warmup.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace zelk {
namespace {

// The pass leaves nothing behind in the temporary folder, and writes no fixed name there.
TEST(Warmup, PassLeavesTheTemporaryFolderEmpty) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    Warmup::pass();
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    EXPECT_TRUE(QDir(temporary.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

}  // namespace
}  // namespace zelk
