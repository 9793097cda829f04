/*
 * Checks how a locale string becomes a language tag, in which order the environment variables
 * decide the language, and that a test can fix the answer. The environment cases run in child
 * processes that set or clear the four variables, ask once and report the comparison through their
 * exit code. The last test changes the answer inside the test process itself, so it has to undo
 * that before it ends.
 */
#include "ZelkPlatform/Base/PreferredLanguage.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

namespace {

TEST(PreferredLanguage, LocaleValuesBecomeTags) {
    struct Case {
        const char* value;
        const char* tag;
    };
    // The codeset and the modifier are cut off and the underscore becomes a hyphen, so de_DE@euro
    // gives de-DE. C and POSIX name no language and give an empty tag, with or without a codeset.
    const Case cases[] = {
        {"ja_JP.UTF-8", "ja-JP"}, {"en_US", "en-US"}, {"de_DE@euro", "de-DE"}, {"ja", "ja"}, {"C", ""}, {"POSIX", ""},
        {"C.UTF-8", ""},          {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(zelk::languageTagFromLocale(c.value), c.tag);
    }
}

// The environment is read once per process, so each ordering case runs in a child.
TEST(PreferredLanguageDeathTest, EnvironmentOrder) {
    struct Case {
        const char* name;
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"LANGUAGE first entry wins", "ja:en", "en_US.UTF-8", nullptr, "de_DE", "ja"},
        {"empty LANGUAGE falls through", "", "ja_JP.UTF-8", nullptr, "en_US", "ja-JP"},
        {"LC_ALL before LC_MESSAGES", nullptr, "fr_FR", "ja_JP", "en_US", "fr-FR"},
        {"LC_MESSAGES before LANG", nullptr, nullptr, "ja_JP", "en_US", "ja-JP"},
        {"LANG alone", nullptr, nullptr, nullptr, "ja_JP.eucJP", "ja-JP"},
        {"C means English", nullptr, "C", nullptr, "ja_JP", "en"},
        {"nothing means English", nullptr, nullptr, nullptr, nullptr, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                auto put = [](const char* name, const char* value) {
                    // The child inherits the environment of the test run, so a null entry has to
                    // unset the variable; an empty string is a different case, a variable that is
                    // set but blank.
                    if (value)
                        setenv(name, value, 1);
                    else
                        unsetenv(name);
                };
                put("LANGUAGE", c.language);
                put("LC_ALL", c.lcAll);
                put("LC_MESSAGES", c.lcMessages);
                put("LANG", c.lang);
                _exit(zelk::preferredLanguage() == c.expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(PreferredLanguage, TestsCanFixTheAnswer) {
    zelk::setPreferredLanguageForTesting("ja-JP");
    EXPECT_TRUE(zelk::prefersJapanese());
    zelk::setPreferredLanguageForTesting("en-GB");
    EXPECT_FALSE(zelk::prefersJapanese());
    EXPECT_EQ(zelk::preferredLanguage(), "en-GB");
    // Lifts the fixed answer, which would otherwise carry over to later tests in this process.
    zelk::setPreferredLanguageForTesting(std::nullopt);
}

}  // namespace
