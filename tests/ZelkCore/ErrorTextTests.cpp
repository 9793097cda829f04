/*
 * Turns errors of the different layers into the line shown to the user and compares it word for
 * word. Document errors are passed to ErrorText::describe as they are, everything else as an
 * exception_ptr, which can also hold something that is not an exception. The first test registers
 * the English table and picks the expected text by the language of the process; the second sends
 * its expectations through the same localization instead.
 */
#include "ZelkCore/Engine/ErrorText.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkShared/Localization/Localization.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using namespace zelk;

namespace {
// Gives the expected text in the language of the process, so the table of the second test needs
// one column and not two.
QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }
}  // namespace

// Registers the engine's English as the application does at launch (each test runs in its own
// process), so that a process in English answers with it.
TEST(ErrorText, DocumentErrorsNameTheFileInTheUsersLanguage) {
    Localization::registerTable(ErrorText::english());
    // Both languages stand side by side, but one process checks just the one it runs in. Covering
    // both takes a run in each.
    struct Case {
        const char* name;
        DocIOError error;
        QString japanese;
        QString english;
    };
    // The payload is inserted as plain text. In " a%1%@” " the placeholders, the closing quote and
    // the outer spaces all have to survive, so the result must not be formatted a second time.
    const Case cases[] = {
        {"unreadable", DocIOError::unreadable(QStringLiteral("報告.docx")),
         QStringLiteral("「報告.docx」を読み込めませんでした"), QStringLiteral("Couldn't read \u201C報告.docx\u201D")},
        {"unsupported", DocIOError::unsupported(QStringLiteral("xyz")),
         QStringLiteral("この形式には対応していません (xyz)"), QStringLiteral("This format isn't supported (xyz)")},
        {"write failed, empty name", DocIOError::writeFailed(QString()), QStringLiteral("「」を書き出せませんでした"),
         QStringLiteral("Couldn't write \u201C\u201D")},
        {"payload inserted unchanged", DocIOError::writeFailed(QStringLiteral(" a%1%@\u201D ")),
         QStringLiteral("「 a%1%@\u201D 」を書き出せませんでした"),
         QStringLiteral("Couldn't write \u201C a%1%@\u201D \u201D")},
        {"encrypted", DocIOError::encrypted(), QStringLiteral("パスワードで保護されています"),
         QStringLiteral("The file is password protected")},
        {"too large", DocIOError::tooLarge(), QStringLiteral("ファイルが大きすぎます"),
         QStringLiteral("The file is too large")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText::describe(c.error), Localization::isJapanese() ? c.japanese : c.english);
    }
}

TEST(ErrorText, EveryErrorBecomesOneLineOfUserText) {
    struct Case {
        const char* name;
        // An exception_ptr lets unrelated types share one table, down to the thrown int 42.
        std::exception_ptr error;
        QString expected;
    };
    // Shared by the archive that is not a zip and the malformed part: the user gets the same line
    // for both.
    const QString damaged = text("ファイルが壊れているか、対応していない形式です");
    // The first case expects its message as it stands, without a lookup, since EngineError::failed
    // brings finished text. Details such as "internal detail" or the name of a part do not appear
    // in the expected texts.
    const Case cases[] = {
        {"failed keeps its message", std::make_exception_ptr(EngineError::failed("画像を作れませんでした")),
         "画像を作れませんでした"},
        {"nothing to do", std::make_exception_ptr(EngineError::nothingToDo()), text("対象のファイルがありません")},
        {"no gain", std::make_exception_ptr(EngineError::noGain()), text("これ以上小さくできませんでした")},
        {"unsupported without detail", std::make_exception_ptr(EngineError::unsupported()),
         text("この組み合わせには対応していません")},
        {"not a zip", std::make_exception_ptr(OfficeError::notAZip("x")), damaged},
        {"malformed part", std::make_exception_ptr(OfficeError::malformedXML("word/document.xml", "x")), damaged},
        {"encrypted or legacy", std::make_exception_ptr(OfficeError::encryptedOrLegacyOffice()),
         text("パスワード付き、または古い形式 (.doc / .xls / .ppt) の Office ファイルです")},
        {"too large", std::make_exception_ptr(OfficeError::tooLarge("x")), text("ファイルが大きすぎます")},
        {"compression", std::make_exception_ptr(OfficeError::unsupportedZipFeature("x")),
         text("このファイルの圧縮形式には対応していません")},
        {"file system", std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())),
         text("ファイルを読み書きできませんでした")},
        {"anything else", std::make_exception_ptr(std::runtime_error("internal detail")), text("できませんでした")},
        {"not even an exception", std::make_exception_ptr(42), text("できませんでした")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared in full, so an inner detail added to the line would fail here.
        EXPECT_EQ(ErrorText::describe(c.error), c.expected);
    }
}
