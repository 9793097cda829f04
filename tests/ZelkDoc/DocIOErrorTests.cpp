/*
 * Checks that a DocIOError carries its kind and payload, and that what() gives both as UTF-8 text,
 * or the kind alone without a payload.
 */
#include "ZelkDoc/Model/DocIOError.h"

#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zelk;

TEST(DocIOError, LogTextNamesKindAndPayload) {
    EXPECT_STREQ(DocIOError::unreadable(QStringLiteral("報告.docx")).what(), "unreadable: 報告.docx");
    EXPECT_STREQ(DocIOError::encrypted().what(), "encrypted");
}

TEST(DocIOError, CarriesKindAndPayload) {
    try {
        throw DocIOError::unsupported(QStringLiteral("doc"));
    } catch (const std::exception& e) {
        // Caught through the base class by reference, so the cast recovers the whole object with
        // its payload.
        const auto* error = dynamic_cast<const DocIOError*>(&e);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), DocIOError::Kind::unsupported);
        EXPECT_EQ(error->payload(), QStringLiteral("doc"));
    }
    EXPECT_EQ(DocIOError::encrypted().kind(), DocIOError::Kind::encrypted);
    EXPECT_TRUE(DocIOError::encrypted().payload().isEmpty());
}
