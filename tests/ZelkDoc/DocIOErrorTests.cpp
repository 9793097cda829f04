#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"

#include "ZelkPlatform/Base/PreferredLanguage.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zelk;

namespace {

struct LanguageOverride {
    explicit LanguageOverride(std::string tag) { setPreferredLanguageForTesting(std::move(tag)); }
    ~LanguageOverride() { setPreferredLanguageForTesting(std::nullopt); }
};

}  // namespace

TEST(DocIOError, DescriptionsInBothLanguages) {
    struct Case {
        const char* name;
        DocIOError error;
        QString japanese;
        QString english;
    };
    const Case cases[] = {
        {"unreadable", DocIOError::unreadable(QStringLiteral("報告.docx")),
         QStringLiteral("「報告.docx」を読み込めませんでした"), QStringLiteral("Couldn't read \u201C報告.docx\u201D")},
        {"unsupported", DocIOError::unsupported(QStringLiteral("xyz")),
         QStringLiteral("この形式には対応していません (xyz)"), QStringLiteral("This format isn't supported (xyz)")},
        {"write failed, empty name", DocIOError::writeFailed(QString()), QStringLiteral("「」を書き出せませんでした"),
         QStringLiteral("Couldn't write \u201C\u201D")},
        {"payload inserted unchanged", DocIOError::writeFailed(QStringLiteral(" a%1\u201D ")),
         QStringLiteral("「 a%1\u201D 」を書き出せませんでした"),
         QStringLiteral("Couldn't write \u201C a%1\u201D \u201D")},
        {"encrypted", DocIOError::encrypted(), QStringLiteral("パスワードで保護されています"),
         QStringLiteral("The file is password protected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LanguageOverride ja("ja-JP");
            EXPECT_EQ(c.error.errorDescription(), c.japanese);
        }
        {
            LanguageOverride en("en-US");
            EXPECT_EQ(c.error.errorDescription(), c.english);
        }
        EXPECT_STREQ(c.error.what(), c.english.toStdString().c_str());
    }
}

TEST(DocIOError, LanguageIsChosenAtEveryCall) {
    const DocIOError error = DocIOError::encrypted();
    struct Case {
        const char* tag;
        bool japanese;
    };
    const Case cases[] = {{"ja", true}, {"ja-JP", true}, {"en-JP", false}, {"en-US", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        LanguageOverride language(c.tag);
        EXPECT_EQ(error.errorDescription(), c.japanese ? QStringLiteral("パスワードで保護されています")
                                                       : QStringLiteral("The file is password protected"));
    }
}

TEST(DocIOError, CarriesKindAndPayload) {
    try {
        throw DocIOError::unsupported(QStringLiteral("doc"));
    } catch (const std::exception& e) {
        const auto* error = dynamic_cast<const DocIOError*>(&e);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), DocIOError::Kind::unsupported);
        EXPECT_EQ(error->payload(), QStringLiteral("doc"));
    }
    EXPECT_EQ(DocIOError::encrypted().kind(), DocIOError::Kind::encrypted);
    EXPECT_TRUE(DocIOError::encrypted().payload().isEmpty());
}
