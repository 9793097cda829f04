/*
 * Checks that reading a source file accepts regular files up to a byte limit and answers FIFOs,
 * device links, folders and missing paths with a typed DocIOError, first on the reader directly,
 * then through Engine runs. The special files are made in a TempFolder under ordinary document
 * names, so the extension does not tell them apart. No test sets a timeout: a read that waited on
 * a FIFO would hang the test instead of failing an expectation.
 */
#include "ZelkCore/Files/SourceFile.h"

#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

// Turns only DocIOError into a value; another exception type passes through and fails the calling
// test. An empty result means that the read returned normally.
std::optional<DocIOError::Kind> failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const DocIOError& e) {
        return e.kind();
    }
    return std::nullopt;
}

}  // namespace

TEST(SourceFile, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
    TempFolder dir;
    const QString fifo = dir.path("notes.txt");
    // A plain blocking open of a FIFO for reading waits for a writer, and none comes here. Mode
    // 0600 lets the owner read it, so the refusal does not stem from permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.path("zero.txt");
    // Reading /dev/zero never reaches an end, so the refusal has to come from what the link points
    // to, not from running out of bytes.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    const QString folder = dir.path("folder.txt");
    ASSERT_TRUE(QDir().mkpath(folder));

    struct Case {
        const char* name;
        QString path;
        // The limit is inclusive: with 5, "12345" is read and "123456" fails as tooLarge.
        std::int64_t maxBytes;
        std::optional<DocIOError::Kind> failure;
    };
    const Case cases[] = {
        {"regular file", dir.put("a.txt", "alpha"), SourceFile::kMaxBytes, std::nullopt},
        {"empty file", dir.put("empty.txt", ""), SourceFile::kMaxBytes, std::nullopt},
        {"exactly at the limit", dir.put("five.txt", "12345"), 5, std::nullopt},
        {"one byte over the limit", dir.put("six.txt", "123456"), 5, DocIOError::Kind::tooLarge},
        {"missing file", dir.path("gone.txt"), SourceFile::kMaxBytes, DocIOError::Kind::unreadable},
        {"FIFO in a document's place", fifo, SourceFile::kMaxBytes, DocIOError::Kind::unreadable},
        {"link to a device", zero, SourceFile::kMaxBytes, DocIOError::Kind::unreadable},
        {"folder", folder, SourceFile::kMaxBytes, DocIOError::Kind::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        EXPECT_EQ(failureOf([&] { bytes = SourceFile::read(c.path, c.maxBytes); }), c.failure);
        if (!c.failure) {
            EXPECT_EQ(bytes, TempFolder::read(c.path));
        }
    }
}

// A FIFO that no one writes must not hold the worker: the run fails for that file at once
// with a message and goes on with the next one.
TEST(SourceFile, AFifoAmongTheSourcesFailsAtOnceAndTheRestIsConverted) {
    TempFolder dir;
    const QString fifo = dir.path("notes.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString plain = dir.put("plain.txt", "beta");
    // The engine is given this registry's address, so it must outlive the runs below. Its two
    // entries meet in DocModel: txt bytes become one paragraph, whose plain text is the output.
    Registry routes;
    routes.add(ReaderEntry{.format = "txt",
                           .kind = FileKind::text,
                           .document = [](const QString&, const QByteArray& bytes, const StepContext&) {
                               DocModel model;
                               model.blocks.push_back(
                                   DocBlock::paragraph(DocParagraph::fromText(QString::fromUtf8(bytes))));
                               return model;
                           }});
    routes.add(WriterEntry{.target = "fake",
                           .extension = "fake",
                           .formatName = "FAKE",
                           .document = [](const DocModel& model, const QString&, const StepContext&) {
                               return RenderedDocument{model.plainText().toUtf8(), {}, {}, {}};
                           }});

    // The FIFO stands first, so an output for plain.txt proves that the run went on after a
    // failure.
    const EngineResult result = Engine({}, &routes).run("to.fake", {fifo, plain});
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(TempFolder::read(result.outputs.front()), "beta");
    ASSERT_TRUE(result.detail);
    EXPECT_TRUE(result.detail->startsWith("notes.txt: " + ErrorText::describe(DocIOError::unreadable("notes.txt"))))
        << result.detail->toStdString();

    // Alone, the same file is the run's failure.
    EXPECT_EQ(failureOf([&] { Engine({}, &routes).run("to.fake", {fifo}); }), DocIOError::Kind::unreadable);
}

// Every engine path reads its sources through the checked reader: the PDF and image
// operations too, whose files go to libraries.
TEST(SourceFile, OperationsOnAFifoFailAtOnce) {
    TempFolder dir;
    for (const char* name : {"scan.pdf", "photo.png"}) {
        SCOPED_TRACE(name);
        const QString fifo = dir.path(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The view refers to a string literal, so it stays valid after the temporary QString is
        // gone.
        const std::string_view action =
            QString::fromLatin1(name).endsWith(".pdf") ? "pdf.rotate.right" : "img.rotate.right";
        // With a single source the failure is thrown, not reported in the result's detail.
        EXPECT_EQ(failureOf([&] { Engine().run(action, {fifo}); }), DocIOError::Kind::unreadable);
    }
}
