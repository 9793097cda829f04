#include "ZelkApp/Shell/Warmup.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace zelk {
namespace {

// The pass takes every path it means to warm, and leaves nothing behind in the temporary
// folder.
TEST(Warmup, PassRunsEachActionAndLeavesTheTemporaryFolderEmpty) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    const bool complete = Warmup::pass();
    if (saved.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(QDir(temporary.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

}  // namespace
}  // namespace zelk
