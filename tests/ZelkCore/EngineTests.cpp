/*
 * Runs the engine against a small registry built in memory, so that what is checked is the
 * engine's own work: naming outputs, going on after a failure, cancelling, and reporting. Text
 * files in a temporary folder pass through a fake reader into a document and from there into a
 * fake writer, or into the copy-text action. A file's contents decide its fate: a text that starts
 * with BROKEN fails in the reader. Most tests end by listing the folder, because a leftover or
 * half-written file shows there and not in the result. The registry is handed to the engine by
 * address and is held in a local for the length of the run.
 */
#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

// Expected texts go through L as well, so a comparison holds in whichever language the process
// runs.
QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }
template <class... A>
QString textf(const char* japanese, A... args) {
    // Wrapping each argument in FormatArg lets one call mix strings and numbers. They fill the
    // placeholders in the order given: textf("%d 件中 %d 件できました", 3, 1) puts 3 first and 1 second.
    return QString::fromStdString(formatString(L(japanese), {FormatArg(args)...}));
}

// The error carries the bare file name and not the path, and the tests compare that payload. Other
// bytes become one paragraph, taken as UTF-8.
DocModel modelOf(const QString& path, const QByteArray& bytes, const StepContext&) {
    if (bytes.startsWith("BROKEN")) throw DocIOError::unreadable(QFileInfo(path).fileName());
    DocModel model;
    model.blocks.push_back(DocBlock::paragraph(DocParagraph::fromText(QString::fromUtf8(bytes))));
    return model;
}

// Upper case shows that the bytes went through reader and writer: "alpha" has to arrive as
// "ALPHA", which a plain copy of the file would not give. The empty members mean no picture folder
// and no pictures.
RenderedDocument upperCase(const DocModel& model, const QString&, const StepContext&) {
    return {model.plainText().toUpper().toUtf8(), {}, {}, {}};
}

// The writer and the folderFor entry share this rule. They have to agree, or the engine would
// check one folder for being free while the writer names another.
QString picturesOf(const QString& stem) { return stem + "_images"; }

// A writer that names a folder of pictures after its output, as the Markdown writer does.
RenderedDocument withPictures(const DocModel& model, const QString& stem, const StepContext&) {
    // The folder's name also goes into the text of the output, so a test can read from the file
    // which stem it was rendered for.
    const QString folder = picturesOf(stem);
    return {(folder + "/p.png\n" + model.plainText()).toUtf8(), folder, {{"p.png", "PNG"}}, {}};
}

// Without folderFor the writer declares no folder beside its output, and the name of the file
// alone has to be free. Tests of pictures pass both withPictures and picturesOf.
Registry fakeRoutes(DocWriter writer = upperCase, std::function<QString(const QString&)> folderFor = {}) {
    Registry registry;
    registry.add(ReaderEntry{.format = "txt", .kind = FileKind::text, .document = modelOf});
    registry.add(WriterEntry{.target = "fake",
                             .extension = "fake",
                             .formatName = "FAKE",
                             .document = std::move(writer),
                             .folderFor = std::move(folderFor)});
    // Adds the util.copytext action, which needs the reader above but not the fake writer.
    registerCopyText(registry);
    return registry;
}

}  // namespace

TEST(Engine, ConvertsEachFileBesideItsSourceUnderAFreeName) {
    TempFolder dir;
    QString a = dir.put("a.txt", "alpha"), b = dir.put("b.txt", "beta");
    // b.fake is there before the run, so the second output has to become "b 2.fake" and leave this
    // one as it is.
    dir.put("b.fake", "taken");
    Registry routes = fakeRoutes();
    std::vector<double> fractions;
    EngineResult result = Engine({}, &routes).run("to.fake", {a, b}, [&](double f) { fractions.push_back(f); });

    EXPECT_EQ(result.outputs, (std::vector<QString>{dir.path("a.fake"), dir.path("b 2.fake")}));
    EXPECT_EQ(TempFolder::read(dir.path("a.fake")), "ALPHA");
    EXPECT_EQ(TempFolder::read(dir.path("b.fake")), "taken");
    EXPECT_EQ(result.message, textf("%@ に変換しました", "FAKE"));
    EXPECT_EQ(result.detail, textf("%d 個のファイル", 2));
    EXPECT_TRUE(result.backups.empty());
    EXPECT_FALSE(result.clipboardText);
    ASSERT_FALSE(fractions.empty());
    // Sorted allows the same fraction twice but no step back, and the last one has to be 1.0.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // Two sources, the file already there and two outputs make five. A temporary file left by the
    // writing would make six.
    EXPECT_EQ(dir.entries().size(), 5);
}

TEST(Engine, PartialSuccessNamesTheFailedFiles) {
    TempFolder dir;
    // The broken file comes first and the missing one last, so the good one is reached only if a
    // failure does not end the run.
    QString good = dir.put("good.txt", "ok"), broken = dir.put("broken.txt", "BROKEN");
    QString missing = dir.path("missing.txt");
    Registry routes = fakeRoutes();
    EngineResult result = Engine({}, &routes).run("to.fake", {broken, good, missing});

    EXPECT_EQ(result.outputs, std::vector<QString>{dir.path("good.fake")});
    EXPECT_EQ(result.message, textf("%d 件中 %d 件できました", 3, 1));
    // The detail spells out the first failure and counts the others: three files, one done, two
    // failed, so one is named and "ほか" stands with 1.
    EXPECT_EQ(result.detail, "broken.txt: " + ErrorText::describe(DocIOError::unreadable("broken.txt")) + " " +
                                 textf("ほか %d 件", 1));
    // Every failed file, for the log.
    const std::vector<EngineResult::Failure> failures{
        {"broken.txt", ErrorText::describe(DocIOError::unreadable("broken.txt"))},
        {"missing.txt", ErrorText::describe(DocIOError::unreadable("missing.txt"))}};
    EXPECT_EQ(result.failures, failures);
    // Neither failed file may leave an output, not even an empty one.
    EXPECT_EQ(dir.entries(), (QStringList{"broken.txt", "good.fake", "good.txt"}));
}

TEST(Engine, WhenNoFileSucceedsTheFirstErrorIsThrown) {
    TempFolder dir;
    Registry routes = fakeRoutes();
    Engine engine({}, &routes);
    try {
        // Both files fail, and both with the kind unreadable. The payload is what tells them
        // apart: "gone.txt" comes first in the list, so its error wins over that of x.txt.
        engine.run("to.fake", {dir.path("gone.txt"), dir.put("x.txt", "BROKEN")});
        FAIL() << "no error";
    } catch (const DocIOError& e) {
        EXPECT_EQ(e.kind(), DocIOError::Kind::unreadable);
        EXPECT_EQ(e.payload(), "gone.txt");
    }
    EXPECT_EQ(dir.entries(), QStringList{"x.txt"});
}

TEST(Engine, RefusesWhatItCannotRun) {
    TempFolder dir;
    QString txt = dir.put("a.txt", "a");
    // The PDF exists on disk, so the run is refused because no reader is registered for its kind
    // and not because the file is missing.
    QString pdf = dir.put("a.pdf", "%PDF");
    Registry routes = fakeRoutes();
    struct Case {
        const char* name;
        const char* action;
        std::vector<QString> files;
        EngineError::Kind kind;
    };
    const Case cases[] = {
        {"no files", "to.fake", {}, EngineError::Kind::nothingToDo},
        {"no route for the target", "to.xlsx", {txt}, EngineError::Kind::unsupported},
        {"no route for the kind", "to.fake", {pdf}, EngineError::Kind::unsupported},
        {"an editor action", "edit.open", {txt}, EngineError::Kind::unsupported},
        {"a whole-selection action", "multi.topdf", {pdf, pdf}, EngineError::Kind::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Engine({}, &routes).run(c.action, c.files);
            ADD_FAILURE() << "no error";
        } catch (const EngineError& e) {
            // Errors of another type are not caught here and fail the test, so a refusal has to
            // come as an EngineError.
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
    EXPECT_EQ(dir.entries(), (QStringList{"a.pdf", "a.txt"}));
}

TEST(Engine, UnsupportedMessageNamesTheKindAndTheAction) {
    TempFolder dir;
    Registry routes = fakeRoutes();
    try {
        Engine({}, &routes).run("to.csv", {dir.put("a.txt", "a")});
        FAIL() << "no error";
    } catch (const EngineError& e) {
        // The part in brackets joins the kind of the file and the title of the action. The title
        // is localized, while the kind stays "text".
        EXPECT_EQ(ErrorText::describe(e),
                  text("この組み合わせには対応していません") + " (text → " + text("CSV に変換") + ")");
    }
}

TEST(Engine, CancellingStopsBetweenFilesAndLeavesNoPartialOutput) {
    TempFolder dir;
    QString a = dir.put("a.txt", "a"), b = dir.put("b.txt", "b");
    struct Case {
        const char* name;
        // The number of polls answered with "go on" before the first "cancel". The values 3 and 5
        // depend on how often the engine polls for each file: adding or removing a poll there
        // moves the point where these cases stop.
        int pollsBeforeCancel;
        QStringList left;
    };
    const Case cases[] = {
        {"before the first file", 0, {"a.txt", "b.txt"}},
        {"while the first file renders", 3, {"a.txt", "b.txt"}},
        {"after the first file", 5, {"a.fake", "a.txt", "b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry routes = fakeRoutes();
        int polls = 0;
        EXPECT_THROW(
            {
                try {
                    // The count goes up after the comparison: with 0 the first poll already
                    // cancels, with 3 the fourth does.
                    Engine({}, &routes).run("to.fake", {a, b}, {}, [&] { return polls++ >= c.pollsBeforeCancel; });
                } catch (const EngineError& e) {
                    EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
                    // Thrown again so that EXPECT_THROW sees it. The inner catch is there to check
                    // the kind, which the macro cannot do.
                    throw;
                }
            },
            EngineError);
        // A file finished before the cancel stays: in the last case a.fake is kept and b.txt has
        // no output.
        EXPECT_EQ(dir.entries(), c.left);
        // The cases share one folder. An a.fake left from one would push the output of a later one
        // to another name.
        QFile::remove(dir.path("a.fake"));
    }
}

TEST(Engine, AFailingWriterLeavesNothingBehind) {
    TempFolder dir;
    QString a = dir.put("a.txt", "a");
    // The return type has to be written out, since a body that only throws would otherwise be
    // deduced as void and not fit the writer's signature.
    Registry routes = fakeRoutes([](const DocModel&, const QString&, const StepContext&) -> RenderedDocument {
        throw DocIOError::writeFailed("a.fake");
    });
    EXPECT_THROW(Engine({}, &routes).run("to.fake", {a}), DocIOError);
    EXPECT_EQ(dir.entries(), QStringList{"a.txt"});
}

TEST(Engine, PictureFolderIsNamedAfterTheOutputAndNeverShared) {
    TempFolder dir;
    QString a = dir.put("Report.txt", "body");
    dir.put("Report_images/old.png", "someone else's");
    Registry routes = fakeRoutes(withPictures, picturesOf);
    EngineResult result = Engine({}, &routes).run("to.fake", {a});

    // Report.fake is free but its folder is not, so the output moves on to the next name.
    EXPECT_EQ(result.outputs, std::vector<QString>{dir.path("Report 2.fake")});
    // The text names "Report 2_images", so the free name was settled before the writer ran.
    // Choosing it afterwards would leave a link to the other folder.
    EXPECT_EQ(TempFolder::read(dir.path("Report 2.fake")), "Report 2_images/p.png\nbody");
    EXPECT_EQ(TempFolder::read(dir.path("Report 2_images/p.png")), "PNG");
    EXPECT_EQ(dir.entries("Report_images"), QStringList{"old.png"});
    EXPECT_EQ(dir.entries(), (QStringList{"Report 2.fake", "Report 2_images", "Report.txt", "Report_images"}));
}

// Two jobs writing beside one source at once each render for a name of their own, once: the
// second never renders for the name the first is about to take and then again for another.
TEST(Engine, JobsBesideOneSourceRenderOnceEachForTheirOwnName) {
    TempFolder dir;
    const QString a = dir.put("Report.txt", "body");
    std::mutex lock;
    std::condition_variable bothRendering;
    int renders = 0;
    Registry routes = fakeRoutes(
        [&](const DocModel& model, const QString& stem, const StepContext& step) {
            // Waiting gives the lock up, which lets the second job in to raise the count and wake
            // the first. The time limit keeps a job that never arrives from blocking the test for
            // good.
            std::unique_lock held(lock);
            ++renders;
            bothRendering.notify_all();
            // Both jobs have worked out their names before either writes its file.
            bothRendering.wait_for(held, std::chrono::seconds(60), [&] { return renders >= 2; });
            return withPictures(model, stem, step);
        },
        picturesOf);
    // Each thread writes to its own slot, so the results need no lock.
    std::vector<QString> outputs[2];
    std::thread jobs[2];
    for (int i = 0; i < 2; ++i)
        jobs[i] = std::thread([&, i] { outputs[i] = Engine({}, &routes).run("to.fake", {a}).outputs; });
    // Joining comes before any reading: after it, renders and outputs can be read without the
    // lock.
    for (std::thread& job : jobs) job.join();

    // A third render would mean that a job lost its name to the other and had to start again.
    EXPECT_EQ(renders, 2);
    QStringList written;
    for (const auto& output : outputs) {
        ASSERT_EQ(output.size(), 1u);
        written << QFileInfo(output.front()).fileName();
    }
    // Either job may get the plain name, so the order is fixed by sorting. "Report 2.fake" comes
    // first because a space sorts before a dot.
    written.sort();
    EXPECT_EQ(written, (QStringList{"Report 2.fake", "Report.fake"}));
    EXPECT_EQ(TempFolder::read(dir.path("Report.fake")), "Report_images/p.png\nbody");
    EXPECT_EQ(TempFolder::read(dir.path("Report 2.fake")), "Report 2_images/p.png\nbody");
    EXPECT_EQ(dir.entries(),
              (QStringList{"Report 2.fake", "Report 2_images", "Report.fake", "Report.txt", "Report_images"}));
}

TEST(Engine, CopyTextJoinsTheWholeSelection) {
    TempFolder dir;
    QString a = dir.put("a.txt", "一つ目"), b = dir.put("b.txt", "two"), bad = dir.put("c.txt", "BROKEN");
    Registry routes = fakeRoutes();

    EngineResult all = Engine({}, &routes).run("util.copytext", {a, b});
    // The texts follow the order of the selection, with a blank line between them.
    EXPECT_EQ(all.clipboardText, "一つ目\n\ntwo");
    EXPECT_TRUE(all.outputs.empty());
    EXPECT_EQ(all.message, text("テキストをコピーしました"));
    // Characters are counted, not bytes, and the separator counts too: 3 for "一つ目", 2 for the line
    // breaks, 3 for "two".
    EXPECT_EQ(all.detail, textf("%d 文字", 8));

    EngineResult some = Engine({}, &routes).run("util.copytext", {bad, b});
    // The failed file came first, and no separator is left in its place.
    EXPECT_EQ(some.clipboardText, "two");
    EXPECT_EQ(some.message, textf("%d 件中 %d 件できました", 2, 1));
    EXPECT_TRUE(some.detail->startsWith("c.txt: "));
    EXPECT_EQ(dir.entries(), (QStringList{"a.txt", "b.txt", "c.txt"}));
}

// A file without text (a blank page, a picture without words) copies nothing: it fails with
// its message instead of emptying the clipboard, and counts as not done beside others.
TEST(Engine, CopyTextOfAFileWithoutTextIsNoTextFound) {
    TempFolder dir;
    // Spaces, tabs and line breaks alone count as no text, though the file is not empty.
    const QString blank = dir.put("blank.txt", " \n\t\n"), b = dir.put("b.txt", "two");
    Registry routes = fakeRoutes();
    try {
        Engine({}, &routes).run("util.copytext", {blank});
        ADD_FAILURE() << "copied nothing as if it were text";
    } catch (const EngineError& e) {
        EXPECT_EQ(ErrorText::describe(e), text("文字が見つかりませんでした"));
    }
    EngineResult some = Engine({}, &routes).run("util.copytext", {blank, b});
    EXPECT_EQ(some.clipboardText, "two");
    EXPECT_EQ(some.message, textf("%d 件中 %d 件できました", 2, 1));
    // One failure alone, so no count of others follows it.
    EXPECT_EQ(some.detail, "blank.txt: " + text("文字が見つかりませんでした"));
}

// Whatever reader made it, a document whose tables are beyond the bounds is refused before
// any writer lays it out.
TEST(Engine, DocumentsBeyondTheTableBoundsAreRefusedForEveryReader) {
    TempFolder dir;
    const QString source = dir.put("wide.txt", "x");
    Registry routes;
    routes.add(ReaderEntry{
        .format = "txt", .kind = FileKind::text, .document = [](const QString&, const QByteArray&, const StepContext&) {
            DocTable table;
            // One row of 1,000 cells above 1,000 rows of one cell: 2,000 cells in the model, but a
            // grid of 1,001 × 1,000, over a million places, once laid out. Counting the cells
            // alone would miss it.
            table.rows.push_back(std::vector<DocTableCell>(1000, DocTableCell::fromText("h")));
            for (int r = 0; r < 1000; ++r) table.rows.push_back({DocTableCell::fromText("x")});
            DocModel model;
            model.blocks.push_back(DocBlock::table(std::move(table)));
            return model;
        }});
    bool written = false;
    routes.add(WriterEntry{.target = "fake",
                           .extension = "fake",
                           .formatName = "FAKE",
                           .document = [&](const DocModel&, const QString&, const StepContext&) {
                               // This writer does nothing but record that it was called. The
                               // refusal has to come earlier, so the flag must still be false at
                               // the end.
                               written = true;
                               return RenderedDocument{};
                           }});
    registerCopyText(routes);
    // Copying text goes without the writer, so it shows that the bound also holds on that way.
    for (std::string_view action : {std::string_view("to.fake"), std::string_view("util.copytext")}) {
        SCOPED_TRACE(std::string(action));
        try {
            Engine({}, &routes).run(action, {source});
            ADD_FAILURE() << "converted";
        } catch (const DocIOError& e) {
            EXPECT_EQ(e.kind(), DocIOError::Kind::tooLarge);
        }
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(dir.entries(), QStringList{"wide.txt"});
}
