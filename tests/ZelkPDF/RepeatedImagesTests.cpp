#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"

#include <gtest/gtest.h>

using namespace zelk;

namespace {

// An image entry of the given bytes; `hash` stands in for the content hash, so that a test
// can make two different pictures collide.
PageAnalysis::PlacedImage entry(const char* bytes, std::optional<std::uint64_t> hash = std::nullopt) {
    PageAnalysis::PlacedImage e;
    e.atom.image.data = QByteArray(bytes);
    e.hash = hash.value_or(ContentHash::hash(e.atom.image.data));
    return e;
}

// A document of pages holding the named pictures ("L" a logo, "p1" a photo ...).
DocumentAnalyzer document(const std::vector<std::vector<const char*>>& pages) {
    DocumentAnalyzer a(PDFReconstructionOptions(true, false, false, false, {}, false));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        PageAnalysis p;
        p.index = static_cast<std::int64_t>(i);
        for (const char* name : pages[i]) p.images.push_back(entry(name));
        a.pages.push_back(std::move(p));
    }
    return a;
}

std::vector<std::vector<QString>> names(const DocumentAnalyzer& a) {
    std::vector<std::vector<QString>> out;
    for (const PageAnalysis& p : a.pages) {
        out.emplace_back();
        for (const PageAnalysis::PlacedImage& e : p.images)
            out.back().push_back(QString::fromLatin1(e.atom.image.data));
    }
    return out;
}

using Names = std::vector<std::vector<QString>>;

}  // namespace

TEST(RepeatedImages, ARecurringPictureStaysWhereItFirstStands) {
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> pages;
        Names expected;
    };
    const Case cases[] = {
        {"a logo on every page of ten",
         {{"L", "a"}, {"L"}, {"L", "b"}, {"L"}, {"L"}, {"L"}, {"L"}, {"L"}, {"L"}, {"L"}},
         {{"L", "a"}, {}, {"b"}, {}, {}, {}, {}, {}, {}, {}}},
        {"on 2 of 4 pages", {{}, {"L"}, {"x"}, {"L"}}, {{}, {"L"}, {"x"}, {}}},
        {"on 2 of 5 pages", {{}, {"L"}, {"x"}, {"L"}, {}}, {{}, {"L"}, {"x"}, {"L"}, {}}},
        {"twice on one page only", {{"L", "L"}, {"x"}, {}}, {{"L", "L"}, {"x"}, {}}},
        {"twice on the first of three pages", {{"L", "L"}, {"L"}, {"L"}}, {{"L"}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentAnalyzer a = document(c.pages);
        a.dedupeRepeatedImages();
        EXPECT_EQ(names(a), c.expected);
    }
}

TEST(RepeatedImages, PicturesWhoseHashesCollideAreNotTheSamePicture) {
    // Three different pictures on three pages share one hash: none of them repeats.
    DocumentAnalyzer a(PDFReconstructionOptions(true, false, false, false, {}, false));
    const char* pictures[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        PageAnalysis p;
        p.index = i;
        p.images.push_back(entry(pictures[i], 42));
        a.pages.push_back(std::move(p));
    }
    a.dedupeRepeatedImages();
    EXPECT_EQ(names(a), (Names{{"first"}, {"second"}, {"third"}}));
}

TEST(RepeatedImages, PagesCountByTheirDocumentIndex) {
    // Records of pages 0, 5 and 9 (the others unreadable): one logo on all three.
    DocumentAnalyzer a = document({{"L"}, {"L"}, {"L"}});
    a.pages[1].index = 5;
    a.pages[2].index = 9;
    a.dedupeRepeatedImages();
    EXPECT_EQ(names(a), (Names{{"L"}, {}, {}}));
}
