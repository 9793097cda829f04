/*
 * Checks the menu trees, numeric tags and titles that ActionCatalog produces against the tables in
 * goldens. Expected titles are stored in Japanese and passed through expectedShown, so the same
 * tables serve whichever language the process runs in. Actual trees go through flatten, which
 * turns two levels of nodes into rows that can be compared and printed one by one. The remaining
 * tests cover selections without a menu, equality of MenuNode, and the mapping from identifiers to
 * tags and back.
 */
#include "ZelkShared/Catalog/ActionCatalog.h"

#include "Goldens.h"
#include "ZelkShared/Localization/Localization.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>

namespace zelk {
namespace {

// Built on the first call and reused afterwards. Keys and values are views into the golden table,
// so no text is copied.
const std::map<std::string_view, std::string_view>& englishGolden() {
    static const std::map<std::string_view, std::string_view> map(goldens::builtInEnglish.begin(),
                                                                  goldens::builtInEnglish.end());
    return map;
}

// What a menu shows for a title written as `japanese` in the current interface language.
std::string expectedShown(std::string_view japanese) {
    // Japanese titles are their own lookup keys, so nothing is translated in that language.
    if (Localization::isJapanese()) return std::string(japanese);
    // These three titles are plain ASCII, so the byte test below would miss them and they have to
    // be named here.
    bool lookedUp = japanese == "Word (.docx)" || japanese == "Excel (.xlsx)" || japanese == "PowerPoint (.pptx)";
    // In UTF-8 each byte of a non-ASCII character is 0x80 or higher. The cast matters where char
    // is signed, because such bytes would compare as negative. "Markdown" has none and is expected
    // unchanged.
    for (char ch : japanese) lookedUp = lookedUp || static_cast<unsigned char>(ch) >= 0x80;
    if (!lookedUp) return std::string(japanese);
    const auto it = englishGolden().find(japanese);
    // A title without a golden row is expected to appear in Japanese, not as empty text.
    return std::string(it == englishGolden().end() ? japanese : it->second);
}

// Splits on whitespace, so "a.pdf b.png" becomes /tmp/a.pdf and /tmp/b.png, and an empty string
// gives no paths. Names in the golden selections therefore cannot contain blanks.
std::vector<std::string> selectionPaths(std::string_view names) {
    std::vector<std::string> paths;
    std::istringstream in{std::string(names)};
    for (std::string name; in >> name;) paths.push_back("/tmp/" + name);
    return paths;
}

// One menu node as plain text, with its place in the tree held in position so that nesting
// survives the flattening.
struct FlatRow {
    std::string position, id, title, shortTitle, symbol, action;
    bool operator==(const FlatRow&) const = default;
};

// GoogleTest uses this operator to print both rows when a comparison fails.
std::ostream& operator<<(std::ostream& out, const FlatRow& r) {
    return out << r.position << " | " << r.id << " | " << r.title << " | " << r.shortTitle << " | " << r.symbol << " | "
               << r.action;
}

// Lists each top node directly followed by its children. Positions count from 1, so the second
// child of the third node is "3.2".
std::vector<FlatRow> flatten(const std::vector<MenuNode>& nodes) {
    std::vector<FlatRow> rows;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto add = [&rows](const MenuNode& node, std::string position) {
            // "none" means no action, and "leaf" means a childless node whose action is its own
            // id. In the other cases the action id itself is shown, which keeps a parent that can
            // also be clicked distinct from a leaf.
            std::string action = !node.action                                       ? "none"
                                 : *node.action == node.id && node.children.empty() ? "leaf"
                                                                                    : *node.action;
            rows.push_back({std::move(position), node.id, node.title, node.shortTitle, node.symbol, action});
        };
        add(nodes[i], std::to_string(i + 1));
        for (std::size_t j = 0; j < nodes[i].children.size(); ++j) {
            // Grandchildren are not turned into rows, so without this check a deeper tree could
            // still match the golden one.
            EXPECT_TRUE(nodes[i].children[j].children.empty()) << "trees are two levels deep";
            add(nodes[i].children[j], std::to_string(i + 1) + "." + std::to_string(j + 1));
        }
    }
    return rows;
}

TEST(ActionCatalog, MenusMatchTheGoldenTreesInTheProcessLanguage) {
    for (const goldens::MenuGolden& golden : goldens::menus) {
        SCOPED_TRACE(std::string(golden.selection) + (Localization::isJapanese() ? " (ja)" : " (en)"));
        std::vector<FlatRow> expected;
        for (const goldens::MenuRow& row : golden.rows)
            expected.push_back({std::string(row.position), std::string(row.id), expectedShown(row.title),
                                expectedShown(row.shortTitle), std::string(row.symbol), std::string(row.action)});
        const std::vector<FlatRow> actual = flatten(ActionCatalog::menu(selectionPaths(golden.selection)));
        // The loop below indexes both lists with one counter, so unequal lengths must end the test
        // first.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "row " << i;
    }
}

TEST(ActionCatalog, EnglishMenusTranslateJapaneseAndOfficeTitlesOnly) {
    // The expected strings below are English literals, which a Japanese process would not show.
    if (Localization::isJapanese()) GTEST_SKIP() << "skipped: the process language is Japanese";
    const std::vector<MenuNode> pdf = ActionCatalog::pdfMenu();
    EXPECT_EQ(pdf[0].title, "Convert to Office");
    EXPECT_EQ(pdf[0].children[0].title, "Word (.docx)");
    EXPECT_EQ(pdf[2].children[0].title, "Markdown");
    EXPECT_EQ(pdf[2].children[1].title, "Plain Text (.txt)");
    EXPECT_EQ(ActionCatalog::imageMenu()[2].children[0].shortTitle, "50%");
}

TEST(ActionCatalog, SelectionsThatGetNoMenu) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
    };
    // One unsuitable file is enough to empty the menu: the PDF and Markdown pair loses its menu to
    // the zip beside it.
    const Case cases[] = {
        {"no files", {}},
        {"one archive", {"/tmp/a.zip"}},
        {"image with a Word file", {"/tmp/a.png", "/tmp/b.docx"}},
        {"documents with a file of kind other", {"/tmp/a.pdf", "/tmp/b.md", "/tmp/c.zip"}},
        {"images with a file of kind other", {"/tmp/a.png", "/tmp/b.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ActionCatalog::menu(c.paths).empty());
    }
}

TEST(ActionCatalog, SeveralFilesAreJudgedByCountNotByDistinctKinds) {
    // The same path given twice still counts as two files, so the menu for several PDFs appears
    // and starts with the merge action.
    const std::vector<MenuNode> samePDFTwice = ActionCatalog::menu({"/tmp/a.pdf", "/tmp/a.pdf"});
    ASSERT_EQ(samePDFTwice.size(), 6u);
    EXPECT_EQ(samePDFTwice.front().id, "multi.topdf");
    EXPECT_EQ(samePDFTwice.back().id, "pdf.ocr");

    std::vector<std::string> fifty;
    for (int i = 0; i < 50; ++i) fifty.push_back("/tmp/p" + std::to_string(i) + ".PDF");
    // Fifty different names with an upper-case extension give the same tree as two, so neither the
    // number beyond one nor the spelling of the extension matters.
    EXPECT_EQ(ActionCatalog::menu(fifty), samePDFTwice);

    // A PDF among documents gets the document conversions, titled for the batch.
    const std::vector<MenuNode> mixed = ActionCatalog::menu({"/tmp/a.pdf", "/tmp/b.csv"});
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0].id, "to.pdf");
    // L gives the title in the process language, so this holds in both.
    EXPECT_EQ(mixed[0].title, L("まとめて PDF に変換"));
}

TEST(ActionCatalog, TextTargetsLeaveOutOnlyAnExactMatch) {
    struct Case {
        const char* name;
        std::optional<std::string_view> excluding;
        std::vector<std::string> ids;
    };
    // The excluded identifier is compared as a whole and with its case. One that matches nothing
    // removes nothing, and the remaining targets keep their order.
    const Case cases[] = {
        {"none", std::nullopt, {"to.md", "to.txt", "to.html", "to.rtf"}},
        {"not a text target", "to.pdf", {"to.md", "to.txt", "to.html", "to.rtf"}},
        {"text", "to.txt", {"to.md", "to.html", "to.rtf"}},
        {"case differs", "TO.TXT", {"to.md", "to.txt", "to.html", "to.rtf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const MenuNode& node : ActionCatalog::textTargets(c.excluding)) ids.push_back(node.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(MenuNode, EqualityCoversEveryFieldAndChildOrder) {
    // Each case edits a copy of this tree by fixed index. Node 1 needs an action and at least
    // three children, the first two different, and node 7 must not already carry "pdf.ocr";
    // otherwise a change would have no effect or reach past the end.
    const std::vector<MenuNode> base = ActionCatalog::pdfMenu();
    EXPECT_EQ(ActionCatalog::pdfMenu(), base);

    struct Case {
        const char* name;
        void (*change)(std::vector<MenuNode>&);
    };
    const Case cases[] = {
        {"id", [](auto& m) { m[1].children[2].id += "x"; }},
        {"title", [](auto& m) { m[1].children[2].title += "x"; }},
        {"short title", [](auto& m) { m[1].children[2].shortTitle += "x"; }},
        {"symbol", [](auto& m) { m[1].children[2].symbol += "x"; }},
        {"action dropped", [](auto& m) { m[1].action.reset(); }},
        {"action given", [](auto& m) { m[7].action = "pdf.ocr"; }},
        {"child order", [](auto& m) { std::swap(m[1].children[0], m[1].children[1]); }},
        {"child removed", [](auto& m) { m[1].children.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from hiding whether the next is noticed.
        std::vector<MenuNode> changed = base;
        c.change(changed);
        EXPECT_NE(changed, base);
    }

    // Without a short title the full title is used. This constructor leaves the action unset,
    // while MenuNode::leaf sets it to the id.
    const MenuNode noShort("g.x", "タイトル", std::nullopt, "sym");
    EXPECT_EQ(noShort.shortTitle, "タイトル");
    EXPECT_FALSE(noShort.action.has_value());
    const MenuNode leaf = MenuNode::leaf("to.pdf", "PDF", std::nullopt, "doc.text");
    EXPECT_EQ(leaf.action, std::optional<std::string>("to.pdf"));
    EXPECT_EQ(leaf.shortTitle, "PDF");
}

TEST(ActionCatalog, TagsFollowTheOrderedListAndMapBack) {
    const std::vector<std::string>& ids = ActionCatalog::allActionIDs();
    ASSERT_EQ(ids.size(), goldens::allActionIDs.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(ids[i], goldens::allActionIDs[i]);
        const int tag = ActionCatalog::tag(ids[i]);
        // A tag is 1000 plus the index in the list, so inserting or moving an identifier changes
        // the tag of those after it.
        EXPECT_EQ(tag, 1000 + static_cast<int>(i));
        EXPECT_EQ(ActionCatalog::action(tag), ids[i]);
    }
    EXPECT_EQ(ids.back(), "app.settings");

    struct Unknown {
        const char* id;
    };
    // Near misses must get 999 as well: wrong case, a trailing blank, or "pdf.merge", which has a
    // title but no place in the list.
    for (const Unknown u :
         {Unknown{"pdf.merge"}, Unknown{""}, Unknown{"TO.PDF"}, Unknown{"to.pdf "}, Unknown{"img.resize.custom"}}) {
        SCOPED_TRACE(u.id);
        EXPECT_EQ(ActionCatalog::tag(u.id), 999);
    }
    // 999 stands for unknown and must not map back to an action. 1045 lies just beyond the tags in
    // use, and the smallest int would overflow if 1000 were subtracted before a range check.
    for (const int tag : {999, 1045, -1, -1000, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(ActionCatalog::action(tag).has_value());
    }
    // Tag 1026 is index 26, written out here so that a reordering shows up even if the golden list
    // was changed along with it.
    EXPECT_EQ(ActionCatalog::action(1026), "to.pdf");
}

TEST(ActionCatalog, TitlesInTheProcessLanguage) {
    const bool ja = Localization::isJapanese();
    struct Case {
        const char* id;
        const char* japanese;
        const char* english;
    };
    // Different identifiers may share a title, as the two rotations do, so a title cannot be used
    // to find its action.
    const Case cases[] = {
        {"to.pdf", "PDF に変換", "Convert to PDF"},
        {"pdf.rotate.right", "右に回転", "Rotate Right"},
        {"img.rotate.right", "右に回転", "Rotate Right"},
        {"pdf.merge", "PDF にまとめる", "Combine into PDF"},
        {"multi.topdf", "PDF にまとめる", "Combine into PDF"},
        {"pdf.compress.standard", "圧縮", "Compress"},
        {"edit.pages", "ページを整理", "Organize Pages"},
        // No title row: the identifier itself.
        {"edit.password", "edit.password", "edit.password"},
        {"edit.resize", "edit.resize", "edit.resize"},
        {"edit.watermark", "edit.watermark", "edit.watermark"},
        {"app.settings", "app.settings", "app.settings"},
        {"no.such.action", "no.such.action", "no.such.action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ActionCatalog::title(c.id), ja ? c.japanese : c.english);
    }
    // Titles and tags do not cover the same identifiers: "pdf.merge" has only a title and
    // "app.settings" only a tag, so this count need not equal the length of the identifier list.
    EXPECT_EQ(Labels::actionTitles().size(), 46u);
}

}  // namespace
}  // namespace zelk
