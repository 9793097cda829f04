/*
 * Checks how optional attribute text turns into a double or a 64-bit integer, and how the error
 * type numbers its kinds and words its message. The number checks run from a table in which a
 * missing value means the text is refused. The two tests share no state.
 */
#include "ZelkOffice/Package/OOXMLValue.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelk {
namespace {

TEST(OOXMLValue, NumbersFromAttributeText) {
    struct Case {
        const char* name;
        std::optional<QString> text;
        std::optional<double> asDouble;
        std::optional<std::int64_t> asInt;
    };
    // Integer text keeps all 64 bits, so 9223372036854775807 comes out exact. Text with a fraction
    // has a much lower bound: 999999999.9 gives 999999999, while 1000000000.5 still reads as a
    // double but gives no integer.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, std::nullopt},
        {"integer", "42", 42.0, 42},
        {"blanks", "  -7 \t", -7.0, -7},
        {"plus sign", "+3", 3.0, 3},
        {"fraction truncates toward zero", "-2.9", -2.9, -2},
        {"exponent", "1.5e3", 1500.0, 1500},
        {"huge integer text", "9223372036854775807", 9223372036854775807.0, 9223372036854775807LL},
        {"beyond 64 bits", "99999999999999999999", 1e20, std::nullopt},
        {"fraction at the bound", "1000000000.5", 1000000000.5, std::nullopt},
        {"fraction below the bound", "999999999.9", 999999999.9, 999999999},
        {"infinity", "inf", std::nullopt, std::nullopt},
        {"not a number", "nan", std::nullopt, std::nullopt},
        {"overflowing double", "1e400", std::nullopt, std::nullopt},
        {"unit suffix", "12pt", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"double sign", "+-1", std::nullopt, std::nullopt},
        {"full-width digits", QStringLiteral("１２"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OOXMLValue::toDouble(c.text), c.asDouble);
        EXPECT_EQ(OOXMLValue::toInt(c.text), c.asInt);
    }
}

TEST(OfficeError, KindsKeepTheirOrderAndNames) {
    // The array position is the expected numeric value of the kind, so a new kind needs its entry
    // at the matching place and a higher loop bound.
    const OfficeError errors[] = {
        OfficeError::notAZip("a"),
        OfficeError::corruptZip("b"),
        OfficeError::unsupportedZipFeature("c"),
        OfficeError::missingPart("p"),
        OfficeError::malformedXML("p", "d"),
        OfficeError::invalidDocument("e"),
        OfficeError::tooLarge("f"),
        OfficeError::invalidArgument("g"),
        OfficeError::io("h"),
        OfficeError::encryptedOrLegacyOffice(),
    };
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(kindName(errors[i].kind()));
        EXPECT_EQ(int(errors[i].kind()), i);  // the order callers rely on
    }
    // The message joins kind name, part and detail with a colon and a blank.
    EXPECT_STREQ(OfficeError::malformedXML("word/document.xml", "line 3: x").what(),
                 "malformedXML: word/document.xml: line 3: x");
}

}  // namespace
}  // namespace zelk
