// What the prompts accept, and the linked fields of the size prompt, without windows.
#include "ZelkEditors/Framework/PromptForms.h"

#include "EditorTestSupport.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>

namespace zelk {
namespace {

using Prompts::PixelSize;
using Prompts::ResizeForm;
using testing::u8;

// The boundary rows step one past the largest 64-bit value: 9223372036854775807 is a number and
// 9223372036854775808 is nothing, so an overflowing text is refused instead of being wrapped or
// clamped.
TEST(PromptNumbers, OnlyAsciiDigitsWithinSixtyFourBitsAreNumbers) {
    struct Case {
        const char* name;
        const char* text;
        // Empty means the text was refused. That keeps "0" apart from it, which parses and yields
        // a real zero.
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"digits", "1500", 1500},
        {"plus sign", "+42", 42},
        {"minus sign", "-7", -7},
        {"zero", "0", 0},
        {"largest", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"smallest", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"one past the largest", "9223372036854775808", std::nullopt},
        {"twenty digits", "12345678901234567890", std::nullopt},
        {"empty", "", std::nullopt},
        {"lone sign", "-", std::nullopt},
        {"two signs", "+-5", std::nullopt},
        {"blank around", " 5", std::nullopt},
        {"letters", "12px", std::nullopt},
        {"full-width digits", "１２３", std::nullopt},
        {"Arabic-Indic digits", "\u0661\u0662", std::nullopt},
        {"decimal point", "1.5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prompts::number(u8(c.text)), c.value);
    }
}

// Empty text counts as blank, so one call covers both "nothing typed" and "only blanks typed". The
// line break row rules out a plain QString::trimmed check, which would strip "\n" and call it
// blank.
TEST(PromptText, BlanksAreSpaceSeparatorsAndTabsButNotLineBreaks) {
    struct Case {
        const char* name;
        const char* text;
        bool blank;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"spaces", "   ", true},
        {"tab and ideographic space", "\t\u3000 ", true},
        {"no-break and thin spaces", "\u00a0\u2009", true},
        {"line break", "\n", false},
        {"text among blanks", " 社外秘 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prompts::isBlank(u8(c.text)), c.blank);
    }
}

// Valid and mismatch are not opposites. With "abc" and an empty repeat both are false: Set stays
// disabled, but no message is shown yet. When a password is being removed, one character is valid
// although the repeat is empty.
TEST(PromptPasswords, SettingNeedsTwoMatchingFieldsAndShowsTheMismatchOnlyOnceRepeated) {
    struct Case {
        const char* name;
        bool removing;
        const char* password;
        const char* repeated;
        bool valid;
        bool mismatch;
    };
    const Case cases[] = {
        {"both empty", false, "", "", false, false},
        {"first field only", false, "abc", "", false, false},
        {"repeat field only", false, "", "abc", false, true},
        {"different", false, "abc", "abd", false, true},
        {"same", false, "abc", "abc", true, false},
        {"blanks belong to it", false, " abc", "abc", false, true},
        {"removing, one character", true, "a", "", true, false},
        {"removing, empty", true, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prompts::passwordValid(c.removing, u8(c.password), u8(c.repeated)), c.valid);
        EXPECT_EQ(Prompts::passwordMismatch(c.removing, u8(c.password), u8(c.repeated)), c.mismatch);
    }
}

// In the first row 499 × 500 / 999 is 249.75 and rounds to 250; 250 × 999 / 500 is 499.5 and
// rounds to 500; 500 × 500 / 999 is 250.25 and stays 250. The expected pair is therefore the one
// that no longer moves, not the plain half of 999.
TEST(ResizeForm, OpensAtHalfSizeAndSettlesInTheAspectRatio) {
    struct Case {
        const char* name;
        PixelSize original;
        const char* width;
        const char* height;
    };
    const Case cases[] = {
        // 499 gives 250 at once; 250 gives 500 back, which gives 250 again.
        {"999 x 500", {999, 500}, "500", "250"},
        {"4000 x 3000", {4000, 3000}, "2000", "1500"},
        {"unreadable", {0, 0}, "0", "0"},
        // Without a height the width is taken as square.
        {"height unknown", {640, 0}, "320", "320"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResizeForm form(c.original);
        // The starting sizes are put in by this call, so it comes before the first read of a
        // field.
        form.open();
        EXPECT_EQ(form.width(), u8(c.width));
        EXPECT_EQ(form.height(), u8(c.height));
    }
}

// The steps share one form, and each expectation builds on the text left by the step before it.
// Inserting or reordering a step changes what the later ones should see.
TEST(ResizeForm, TypingFollowsTheOtherFieldOnlyForNumbers) {
    ResizeForm form({4000, 3000});
    form.open();
    int changes = 0;
    // Only the fact that the callback fires is checked at the end, not how often, since one typed
    // number can alter both fields.
    form.changed = [&] { ++changes; };

    // The ratio is 4:3, so a width of 800 gives 800 × 3000 / 4000 = 600. In the other direction a
    // height of 1200 gives 1600, which is also the long edge because it is the larger of the two.
    form.setWidth(u8("800"));
    EXPECT_EQ(form.height(), u8("600"));
    form.setHeight(u8("1200"));
    EXPECT_EQ(form.width(), u8("1600"));
    EXPECT_EQ(form.longEdge(), 1600);
    EXPECT_TRUE(form.canConfirm());

    // Letters in the width leave the height and disable confirming.
    form.setWidth(u8("abc"));
    EXPECT_EQ(form.height(), u8("1200"));
    EXPECT_FALSE(form.canConfirm());
    // Letters in the height leave the width; confirming sends the width.
    form.setWidth(u8("800"));
    // The 600 that the width had just put here is overwritten by the letter. With no number in the
    // height, the long edge comes from the width alone, 800.
    form.setHeight(u8("x"));
    EXPECT_EQ(form.width(), u8("800"));
    EXPECT_TRUE(form.canConfirm());
    EXPECT_EQ(form.longEdge(), 800);
    // Emptying a field changes nothing in the other.
    form.setWidth(QString());
    EXPECT_EQ(form.height(), u8("x"));
    // Full-width digits are no number.
    form.setWidth(u8("８００"));
    EXPECT_EQ(form.height(), u8("x"));
    EXPECT_FALSE(form.canConfirm());
    // A negative height gives a negative width, which cannot be confirmed.
    form.setHeight(u8("-30"));
    // The sign passes through the ratio: -30 × 4000 / 3000 is -40. Linking accepts any number,
    // while confirming needs a positive width, so zero is refused below as well.
    EXPECT_EQ(form.width(), u8("-40"));
    EXPECT_FALSE(form.canConfirm());
    form.setWidth(u8("0"));
    EXPECT_FALSE(form.canConfirm());
    EXPECT_GT(changes, 0);
}

// Scaling the largest width by 3000 / 1000 would need three times the 64-bit range. The rows check
// that such a result still reads back as a number and that the two fields stop updating each
// other.
TEST(ResizeForm, NumbersNearTheSixtyFourBitEndsStayNumbersAndTheFieldsSettle) {
    struct Case {
        const char* name;
        PixelSize original;
        const char* typedWidth;
        const char* typedHeight;
    };
    const Case cases[] = {
        // A nineteen-digit width for an image taller than it is wide: the height would
        // overflow without the clamp.
        {"tall image, huge width", {1000, 3000}, "9223372036854775807", nullptr},
        {"wide image, huge negative height", {3000, 1000}, nullptr, "-9223372036854775808"},
        {"odd ratio near the end", {7, 3}, "9223372036854775000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResizeForm form(c.original);
        form.open();
        // A null text means the row leaves that field alone, so each row starts from one typed
        // side and lets the form work out the other.
        if (c.typedWidth) form.setWidth(u8(c.typedWidth));
        if (c.typedHeight) form.setHeight(u8(c.typedHeight));
        // Only being a number is required here. The exact digits are left open, because a double
        // cannot hold every integer of this size.
        EXPECT_TRUE(Prompts::number(form.width()).has_value()) << form.width().toStdString();
        EXPECT_TRUE(Prompts::number(form.height()).has_value()) << form.height().toStdString();
        // The prompt stays usable: a small number links again.
        form.setWidth(u8("70"));
        // The expected heights are 210 for 1000 × 3000, 23 for 3000 × 1000 (23.33 rounded) and 30
        // for 7 × 3.
        EXPECT_EQ(form.height(), QString::number(std::llround(70.0 * double(c.original.height) /
                                                              double(c.original.width))));
    }
}

TEST(PromptFiles, TheUprightSizeSwapsForQuarterTurnsAndIsZeroWhenUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The pixels are 400 × 300 in every row and only the orientation tag differs, so a swapped
    // result can come only from reading the tag.
    const QImage stored = testpictures::filled(400, 300, Qt::darkCyan);
    struct Case {
        const char* name;
        int orientation;
        PixelSize expected;
    };
    const Case cases[] = {
        {"upright", 1, {400, 300}},
        {"mirrored", 2, {400, 300}},
        {"upside down", 3, {400, 300}},
        {"transposed", 5, {300, 400}},
        {"quarter turn right", 6, {300, 400}},
        {"quarter turn left", 8, {300, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::number(c.orientation) + QStringLiteral(".jpg"));
        ASSERT_TRUE(testing::writeFile(path, testpictures::jpegWithOrientation(stored, c.orientation)));
        EXPECT_EQ(Prompts::uprightSize(path), c.expected);
    }
    // The name ends in .jpg but the content is text, so the size has to come from the content. A
    // missing file gives the same zero size, and a caller cannot tell the two apart by the result.
    const QString text = dir.filePath(QStringLiteral("not-a-picture.jpg"));
    ASSERT_TRUE(testing::writeFile(text, "plain text"));
    EXPECT_EQ(Prompts::uprightSize(text), PixelSize{});
    EXPECT_EQ(Prompts::uprightSize(dir.filePath(QStringLiteral("gone.jpg"))), PixelSize{});
}

}  // namespace
}  // namespace zelk
