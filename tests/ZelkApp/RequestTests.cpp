#include "ZelkApp/Shell/AppDelegate.h"
#include "ZelkApp/Shell/Log.h"
#include "ZelkApp/Shell/LogTesting.h"
#include "ZelkApp/Shell/Settings.h"
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace zelk {
namespace {

struct RecordedRun {
    QString action;
    std::vector<QString> files;
    ActionOrigin origin;
    bool operator==(const RecordedRun&) const = default;
};

class RecordingEntrance : public ActionEntrance {
public:
    void run(const QString& action, const std::vector<QString>& files, const ActionOrigin& origin) override {
        runs.push_back({action, files, origin});
    }
    std::vector<RecordedRun> runs;
};

struct Question {
    QString message;
    QString informative;
};

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Bridge::setTestGroupOverride(dir_.filePath(QStringLiteral("group")).toStdString());
        settings_ = std::make_unique<Settings>(
            Settings::Locations{dir_.filePath(QStringLiteral("s.conf")), dir_.filePath(QStringLiteral("legacy.conf")),
                                dir_.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/vantrel")});
        delegate_ = std::make_unique<AppDelegate>(entrance_, *settings_);
        delegate_->willFinishLaunching();
        delegate_->setConfirmer([this](const QString& message, const QString& informative) {
            questions_.push_back({message, informative});
            if (duringQuestion_) duringQuestion_();
            return answer_;
        });
    }
    void TearDown() override { Bridge::setTestGroupOverride(std::nullopt); }

    std::string token() const { return Bridge::storedToken().value_or(""); }

    QString url(const std::string& action, std::vector<std::string> files, std::optional<std::string> token,
                std::optional<Point> mouse = std::nullopt) const {
        return QString::fromStdString(Bridge::url({action, std::move(files), mouse, std::move(token)}));
    }

    QTemporaryDir dir_;
    RecordingEntrance entrance_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<AppDelegate> delegate_;
    std::vector<Question> questions_;
    bool answer_ = true;
    std::function<void()> duringQuestion_;
};

TEST_F(RequestTest, EachKindOfRequestEndsAsItShould) {
    struct Case {
        const char* name;
        std::string action;
        enum { valid, none, wrong } token;
        bool answer;
        bool asked;
        bool ran;
    };
    const Case cases[] = {
        {"valid token runs without a question", "to.pdf", Case::valid, false, false, true},
        {"no token asks and runs on Run", "to.pdf", Case::none, true, true, true},
        {"no token asks and drops on Cancel", "to.pdf", Case::none, false, true, false},
        {"wrong token asks", "multi.topdf", Case::wrong, true, true, true},
        {"settings without token asks", "app.settings", Case::none, true, true, true},
        {"unknown action without token is refused silently", "sh.run", Case::none, true, false, false},
        {"unknown action with a valid token goes to the runner", "sh.run", Case::valid, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entrance_.runs.clear();
        questions_.clear();
        answer_ = c.answer;
        std::optional<std::string> sent;
        if (c.token == Case::valid) sent = token();
        if (c.token == Case::wrong) sent = std::string(43, 'A');
        delegate_->handleURL(url(c.action, {"/home/u/a.docx"}, sent, Point{10, 20}));
        EXPECT_EQ(questions_.size(), c.asked ? 1u : 0u);
        ASSERT_EQ(entrance_.runs.size(), c.ran ? 1u : 0u);
        if (c.ran) {
            const RecordedRun expected{QString::fromStdString(c.action),
                                       {QStringLiteral("/home/u/a.docx")},
                                       ActionOrigin{std::nullopt, false, Point{10, 20}}};
            EXPECT_EQ(entrance_.runs[0], expected);
        }
    }
}

TEST_F(RequestTest, UsedTokenRotatesAndIsNotAcceptedTwiceAsCurrent) {
    const std::string first = token();
    ASSERT_EQ(first.size(), 43u);
    delegate_->handleURL(url("to.pdf", {"/a.md"}, first));
    EXPECT_NE(token(), first);
    EXPECT_EQ(entrance_.runs.size(), 1u);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(RequestTest, WhatIsNotARequestIsIgnored) {
    for (const char* text : {"https://run?a=to.pdf", "vantrel://other?a=to.pdf", "vantrel://run", "not a url", ""}) {
        SCOPED_TRACE(text);
        delegate_->handleURL(QString::fromLatin1(text));
    }
    EXPECT_TRUE(entrance_.runs.empty());
    EXPECT_TRUE(questions_.empty());
}

TEST_F(RequestTest, WhileAQuestionShowsOtherUnauthenticatedRequestsAreDropped) {
    duringQuestion_ = [this] {
        duringQuestion_ = nullptr;
        delegate_->handleURL(url("to.pdf", {"/second.md"}, std::nullopt));
        delegate_->handleURL(url("to.html", {"/authentic.md"}, token()));
    };
    delegate_->handleURL(url("to.pdf", {"/first.md"}, std::nullopt));
    EXPECT_EQ(questions_.size(), 1u);
    ASSERT_EQ(entrance_.runs.size(), 2u);
    EXPECT_EQ(entrance_.runs[0].files, std::vector<QString>{QStringLiteral("/authentic.md")});
    EXPECT_EQ(entrance_.runs[1].files, std::vector<QString>{QStringLiteral("/first.md")});

    // The question is over: the next one is asked again.
    delegate_->handleURL(url("to.pdf", {"/third.md"}, std::nullopt));
    EXPECT_EQ(questions_.size(), 2u);
}

TEST_F(RequestTest, QuestionNamesTheActionAndListsFiveFilesAtMost) {
    const std::string home = QDir::homePath().toStdString();
    std::vector<std::string> files;
    for (int i = 1; i <= 7; ++i) files.push_back(home + "/Docs/f" + std::to_string(i) + ".pdf");
    const auto [message, informative] =
        AppDelegate::confirmationTexts({"pdf.merge", files, std::nullopt, std::nullopt});

    EXPECT_EQ(message,
              QString::fromStdString(formatString(L("「%@」を実行しますか?"), {ActionCatalog::title("pdf.merge")})));
    const QString intro =
        QString::fromStdString(L("Finder 以外から届いた要求です。心当たりがなければキャンセルしてください。"));
    const QStringList expected{intro,
                               QString(),
                               QStringLiteral("~/Docs/f1.pdf"),
                               QStringLiteral("~/Docs/f2.pdf"),
                               QStringLiteral("~/Docs/f3.pdf"),
                               QStringLiteral("~/Docs/f4.pdf"),
                               QStringLiteral("~/Docs/f5.pdf"),
                               QString::fromStdString(formatString(L("ほか %d 件"), {2}))};
    EXPECT_EQ(informative.split(QLatin1Char('\n')), expected);

    const auto [settingsMessage, settingsText] =
        AppDelegate::confirmationTexts({"app.settings", {}, std::nullopt, std::nullopt});
    EXPECT_EQ(settingsText, intro + QStringLiteral("\n\n"));
}

TEST(DisplayPath, HomeAbbreviatedAndHiddenCharactersReplaced) {
    const QString home = QStringLiteral("/home/hana");
    struct Case {
        const char* name;
        QString path;
        QString shown;
    };
    const Case cases[] = {
        {"home itself", home, QStringLiteral("~")},
        {"below home", QStringLiteral("/home/hana/Desktop/a.pdf"), QStringLiteral("~/Desktop/a.pdf")},
        {"sibling sharing the prefix", QStringLiteral("/home/hanako/a.pdf"), QStringLiteral("/home/hanako/a.pdf")},
        {"outside home", QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/a.pdf")},
        {"right-to-left override", QStringLiteral("/tmp/evil") + QChar(0x202E) + QStringLiteral("fdp.exe"),
         QStringLiteral("/tmp/evil") + QChar(0xFFFD) + QStringLiteral("fdp.exe")},
        {"line feed and C1", QStringLiteral("/tmp/a\nb") + QChar(0x85),
         QStringLiteral("/tmp/a") + QChar(0xFFFD) + QStringLiteral("b") + QChar(0xFFFD)},
        {"zero-width, isolate and BOM",
         QStringLiteral("/t/") + QChar(0x200B) + QChar(0x2066) + QChar(0xFEFF) + QChar(0x2029),
         QStringLiteral("/t/") + QString(4, QChar(0xFFFD))},
        {"Japanese and emoji kept", QStringLiteral("/t/報告書🎉.docx"), QStringLiteral("/t/報告書🎉.docx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppDelegate::displayPath(c.path, home), c.shown);
    }
}

TEST_F(RequestTest, ReopenShowsTheSettingsWindow) {
    int shown = 0;
    delegate_->showSettings = [&] { ++shown; };
    delegate_->handleMessage(QStringLiteral("reopen"));
    EXPECT_EQ(shown, 1);
    delegate_->handleMessage(url("to.pdf", {"/a.md"}, token()));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(entrance_.runs.size(), 1u);
}

TEST_F(RequestTest, SettingsChangesRebuildTheStatusItemThenApplyThePressSettings) {
    QTemporaryDir logs;
    Log::Testing::setFilePath(logs.filePath(QStringLiteral("vantrel.log")));
    QStringList calls;
    delegate_->updateStatusItem = [&] { calls << QStringLiteral("status item"); };
    delegate_->applyPressSettings = [&] { calls << QStringLiteral("press settings"); };
    delegate_->didFinishLaunching();
    settings_->setImageDPI(300);
    EXPECT_TRUE(calls.isEmpty());
    settings_->setPressEnabled(false);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("status item"), QStringLiteral("press settings")}));
    Log::Testing::flush();
    Log::Testing::setFilePath(std::nullopt);
}

// The dialog itself: Run (the default) and Cancel, and file names shown as text, never
// as markup.
TEST(AskToRun, DialogAnswersWithTheButtonChosen) {
    struct Case {
        const char* name;
        int button;
        bool answer;
    };
    const Case cases[] = {{"Run", 0, true}, {"Cancel", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList buttons;
        QString defaultText;
        Qt::TextFormat informativeFormat = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            if (box->defaultButton()) defaultText = box->defaultButton()->text();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
                informativeFormat = label->textFormat();
            QString wanted = QString::fromStdString(L(c.button == 0 ? "実行" : "キャンセル"));
            for (QAbstractButton* button : box->buttons())
                if (button->text() == wanted) button->click();
        });
        EXPECT_EQ(askToRun(QStringLiteral("「PDF に変換」を実行しますか?"), QStringLiteral("<b>~/x.pdf</b>")),
                  c.answer);
        EXPECT_EQ(buttons.size(), 2);
        EXPECT_EQ(defaultText, QString::fromStdString(L("実行")));
        EXPECT_TRUE(buttons.contains(QString::fromStdString(L("キャンセル"))));
        EXPECT_EQ(informativeFormat, Qt::PlainText);
    }
}

}  // namespace
}  // namespace zelk
