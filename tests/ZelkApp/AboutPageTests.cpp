/*
 * Checks the version line of the About page in two ways: the static formatter with a given and an
 * empty version, and a built page that must show the application version.
 */
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/AboutPage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

namespace zelk {
namespace {

TEST(AboutPage, VersionLineFromTheBuild) {
    struct Case {
        const char* name;
        const char* version;
        const char* shown;
    };
    const Case cases[] = {
        {"the build's version", "0.1.0", "0.1.0"},
        {"no version", "", "1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AboutPage::versionLine(QString::fromLatin1(c.version)),
                  StatusStrings::format("バージョン %@", {c.shown}));
    }

    // The application version is global to the process, so it is kept here and put back after the
    // page was built from 2.3.4.
    const QString kept = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    AboutPage page;
    EXPECT_TRUE(page.versionLabel()->text().contains(QLatin1String("2.3.4")));
    QCoreApplication::setApplicationVersion(kept);
}

}  // namespace
}  // namespace zelk
