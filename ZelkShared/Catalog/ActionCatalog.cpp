/*
 * Builds the menus for a selection of files and numbers the actions in them. menu() reduces the
 * paths to a set of kinds and calls the builder for a single file's kind, or multiMenu() for two
 * or more paths; the builders return trees of nodes whose texts are already looked up.
 * allActionIDs() runs menu() once over sample selections and lists the actions it meets, and tag()
 * and action() convert between an identifier and its position there. The order of nodes in the
 * builders therefore decides the numbers. Labels keeps a separate table of titles by action.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Catalog/ActionCatalog.h"

#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Localization/Localization.h"

#include <algorithm>

namespace zelk {

namespace {

// Japanese texts go through the lookup; format names and sizes in Latin letters and digits
// are shown as written, except the three Office titles, which have English rows.
bool needsLookup(std::string_view text) {
    // In UTF-8 a byte of 0x80 or more belongs to a character outside ASCII, so "画像" is looked up
    // and "50%" is not. The cast is needed where char is signed, as such bytes are negative there.
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) return true;
    return text == "Word (.docx)" || text == "Excel (.xlsx)" || text == "PowerPoint (.pptx)";
}

std::string shown(std::string_view text) { return needsLookup(text) ? L(text) : std::string(text); }

// The action identifier is also the node's id, and textTargets relies on that when it removes a
// format by id. textMenu dereferences the action of its first leaf, so a leaf must carry one.
MenuNode leaf(std::string_view id, std::string_view title, std::string_view shortTitle, std::string_view symbol) {
    return MenuNode::leaf(std::string(id), shown(title), shown(shortTitle), std::string(symbol));
}

// A group has an id of its own ("g.…") and may carry an action beside its children. Where it does,
// one of the children carries the same action, so the choice can also be reached inside the group.
// Without an action the group is a container alone, as "g.more" is.
MenuNode group(std::string_view id, std::string_view title, std::string_view shortTitle, std::string_view symbol,
               std::optional<std::string_view> action, std::vector<MenuNode> children) {
    return MenuNode(std::string(id), shown(title), shown(shortTitle), std::string(symbol),
                    action ? std::optional<std::string>(std::string(*action)) : std::nullopt, std::move(children));
}

constexpr std::string_view kCompress = "arrow.down.right.and.arrow.up.left";
constexpr std::string_view kHTMLSymbol = "chevron.left.forwardslash.chevron.right";
constexpr std::string_view kEditSymbol = "pencil.tip.crop.circle";

MenuNode copyTextLeaf() { return leaf(Act::copyText, "テキストをコピー", "コピー", "doc.on.clipboard"); }
MenuNode editOpenLeaf() { return leaf(Act::editOpen, "編集…", "編集", kEditSymbol); }

// The short image group of the Word and text menus: PNG and JPEG, both with "photo".
MenuNode shortImageGroup() {
    // Two formats instead of the four of imageTargets; the group's own action is PNG.
    return group("g.image", "画像に変換", "画像", "photo", Act::toPNG,
                 {leaf(Act::toPNG, "PNG", "PNG", "photo"), leaf(Act::toJPEG, "JPEG", "JPEG", "photo")});
}

// What multiMenu adds below the combining entry when all files are PDFs. PDF is left out of the
// image targets, since the sources already have that format. The menu has no "edit." actions;
// those appear in the menus for a single file.
std::vector<MenuNode> multiPDFMenu() {
    std::vector<MenuNode> nodes;
    nodes.push_back(
        group("g.office", "まとめて Office に変換", "Office", "square.stack", Act::toDOCX,
              {leaf(Act::toDOCX, "Word", "Word", "doc.richtext"), leaf(Act::toXLSX, "Excel", "Excel", "tablecells"),
               leaf(Act::toPPTX, "PowerPoint", "PowerPoint", "rectangle.on.rectangle")}));
    nodes.push_back(
        group("g.image", "まとめて画像に変換", "画像", "photo", Act::toPNG, ActionCatalog::imageTargets(false)));
    nodes.push_back(group("g.text", "まとめてテキストに変換", "テキスト", "text.alignleft", Act::toMD,
                          ActionCatalog::textTargets(std::nullopt)));
    nodes.push_back(group("g.compress", "まとめて圧縮", "圧縮", kCompress, Act::pdfCompressStandard,
                          {leaf(Act::pdfCompressLight, "軽め", "軽め", "circle.bottomhalf.filled"),
                           leaf(Act::pdfCompressStandard, "標準", "標準", "circle.lefthalf.filled"),
                           leaf(Act::pdfCompressStrong, "強め", "強め", "circle.fill")}));
    nodes.push_back(leaf(Act::pdfOCR, "まとめて文字認識", "文字認識", "text.viewfinder"));
    return nodes;
}

// What multiMenu adds when all files are images. The conversion group carries JPEG and offers no
// PDF, unlike imageMenu, where PDF comes first; for several images the combining entry above
// covers PDF. Resizing has the four fixed sizes without the prompt for a custom one.
std::vector<MenuNode> multiImageMenu() {
    std::vector<MenuNode> nodes;
    nodes.push_back(group("g.convert", "まとめて変換", "変換", "arrow.triangle.2.circlepath", Act::toJPEG,
                          ActionCatalog::imageTargets(false)));
    nodes.push_back(group("g.resize", "まとめてサイズ変更", "サイズ", "arrow.up.left.and.arrow.down.right",
                          Act::imgResize50,
                          {leaf(Act::imgResize50, "50%", "50%", "square.resize.down"),
                           leaf(Act::imgResize25, "25%", "25%", "square.resize.down"),
                           leaf(Act::imgResize2048, "2048px", "2048px", "rectangle.compress.vertical"),
                           leaf(Act::imgResize1080, "1080px", "1080px", "rectangle.compress.vertical")}));
    nodes.push_back(group("g.compress", "まとめて圧縮", "圧縮", kCompress, Act::imgCompressStandard,
                          {leaf(Act::imgCompressLight, "軽め", "軽め", "circle.bottomhalf.filled"),
                           leaf(Act::imgCompressStandard, "標準", "標準", "circle.lefthalf.filled"),
                           leaf(Act::imgCompressStrong, "強め", "強め", "circle.fill")}));
    nodes.push_back(group("g.rotate", "まとめて回転", "回転", "rotate.right", Act::imgRotateRight,
                          {leaf(Act::imgRotateRight, "右に回転", "右回転", "rotate.right"),
                           leaf(Act::imgRotateLeft, "左に回転", "左回転", "rotate.left")}));
    nodes.push_back(leaf(Act::imgRemoveBackground, "まとめて背景を削除", "背景削除", "person.crop.square"));
    nodes.push_back(leaf(Act::imgStripMetadata, "まとめて位置情報などを削除", "情報削除", "location.slash"));
    return nodes;
}

// Walks the tree depth first and takes a node's own action before those of its children, keeping
// the first occurrence of each. The PDF compression group thus yields standard, light, strong:
// standard comes from the group, and the child that repeats it is skipped. A change in this order
// changes the numbers tag() gives.
void appendActions(const std::vector<MenuNode>& nodes, std::vector<std::string>& list) {
    for (const MenuNode& node : nodes) {
        if (node.action && std::find(list.begin(), list.end(), *node.action) == list.end())
            list.push_back(*node.action);
        appendActions(node.children, list);
    }
}

}  // namespace

namespace ActionCatalog {

// The number of paths decides before their kinds do: two PDFs collapse to one kind in the set but
// still get the menu for several files. The test for an empty set catches an empty selection, for
// which begin() could not be dereferenced. A single file of kind other gets an empty menu.
std::vector<MenuNode> menu(const std::vector<std::string>& paths) {
    std::set<FileKind> kinds;
    for (const std::string& path : paths) kinds.insert(FileKind::of(path));
    if (paths.size() >= 2) return multiMenu(kinds, paths.size());
    if (kinds.empty()) return {};
    const FileKind kind = *kinds.begin();
    switch (kind.value) {
        case FileKind::pdf:
            return pdfMenu();
        case FileKind::image:
            return imageMenu();
        case FileKind::word:
        case FileKind::rtf:
            return wordMenu(kind);
        case FileKind::markdown:
        case FileKind::text:
        case FileKind::html:
            return textMenu(kind);
        case FileKind::spreadsheet:
        case FileKind::csv:
            return sheetMenu(kind);
        case FileKind::presentation:
            return presentationMenu();
        case FileKind::other:
            break;
    }
    return {};
}

// PDF, when asked for, comes first, in line with the action of the conversion group in imageMenu.
// The callers that handle PDF sources, or offer combining into a PDF, pass false.
std::vector<MenuNode> imageTargets(bool includePDF) {
    std::vector<MenuNode> nodes;
    if (includePDF) nodes.push_back(leaf(Act::toPDF, "PDF", "PDF", "doc.text"));
    nodes.push_back(leaf(Act::toPNG, "PNG", "PNG", "photo"));
    nodes.push_back(leaf(Act::toJPEG, "JPEG", "JPEG", "photo.fill"));
    nodes.push_back(leaf(Act::toHEIC, "HEIC", "HEIC", "photo.circle"));
    nodes.push_back(leaf(Act::toTIFF, "TIFF", "TIFF", "photo.artframe"));
    return nodes;
}

// The excluded identifier is the source's own format, so that a file is not offered a conversion
// to what it already is. nullopt keeps all four targets, and an identifier that is not among them
// removes nothing.
std::vector<MenuNode> textTargets(std::optional<std::string_view> excluding) {
    std::vector<MenuNode> nodes = {
        leaf(Act::toMD, "Markdown", "Markdown", "number.square"),
        leaf(Act::toTXT, "テキスト (.txt)", "TXT", "doc.plaintext"),
        leaf(Act::toHTML, "HTML", "HTML", kHTMLSymbol),
        leaf(Act::toRTF, "リッチテキスト (.rtf)", "RTF", "doc.richtext"),
    };
    if (excluding) std::erase_if(nodes, [&](const MenuNode& node) { return node.id == *excluding; });
    return nodes;
}

// This is the first sample in allActionIDs(), so its order fixes the lowest tags: the Office group
// gives to.docx position 0, Excel 1 and PowerPoint 2, then PNG follows with 3. A node inserted
// near the top moves the positions of the new actions after it.
std::vector<MenuNode> pdfMenu() {
    std::vector<MenuNode> nodes;
    nodes.push_back(group("g.office", "Office に変換", "Office", "square.stack", Act::toDOCX,
                          {leaf(Act::toDOCX, "Word (.docx)", "Word", "doc.richtext"),
                           leaf(Act::toXLSX, "Excel (.xlsx)", "Excel", "tablecells"),
                           leaf(Act::toPPTX, "PowerPoint (.pptx)", "PowerPoint", "rectangle.on.rectangle")}));
    nodes.push_back(group("g.image", "画像に変換", "画像", "photo", Act::toPNG, imageTargets(false)));
    nodes.push_back(
        group("g.text", "テキストに変換", "テキスト", "text.alignleft", Act::toMD, textTargets(std::nullopt)));
    nodes.push_back(editOpenLeaf());
    nodes.push_back(leaf(Act::editCrop, "トリミング…", "トリミング", "crop"));
    // Mixes the page editor with operations that run directly. Titles ending in "…" belong to
    // "edit." actions, here as in the other menus, so keep the two in step when adding an entry.
    nodes.push_back(group("g.pages", "ページ", "ページ", "doc.on.doc", Act::editPages,
                          {leaf(Act::editPages, "ページを整理…", "整理", "square.grid.2x2"),
                           leaf(Act::pdfRotateRight, "右に回転", "右回転", "rotate.right"),
                           leaf(Act::pdfRotateLeft, "左に回転", "左回転", "rotate.left"),
                           leaf(Act::pdfSplit, "1ページずつ分割", "分割", "square.split.2x1"),
                           leaf(Act::pdfExtractImages, "画像を取り出す", "画像抽出", "photo.stack")}));
    nodes.push_back(group("g.compress", "圧縮", "圧縮", kCompress, Act::pdfCompressStandard,
                          {leaf(Act::pdfCompressLight, "軽く圧縮 (画質優先)", "軽め", "circle.bottomhalf.filled"),
                           leaf(Act::pdfCompressStandard, "標準の圧縮", "標準", "circle.lefthalf.filled"),
                           leaf(Act::pdfCompressStrong, "強く圧縮 (サイズ優先)", "強め", "circle.fill")}));
    // Has no action of its own, so appendActions takes just the children from it.
    nodes.push_back(group("g.more", "その他", "その他", "ellipsis.circle", std::nullopt,
                          {leaf(Act::pdfOCR, "文字認識して検索可能に", "文字認識", "text.viewfinder"),
                           leaf(Act::editPassword, "パスワード…", "パスワード", "lock"),
                           leaf(Act::pdfPageNumbers, "ページ番号を付ける", "ページ番号", "number"),
                           leaf(Act::editWatermark, "透かしを入れる…", "透かし", "drop"), copyTextLeaf()}));
    return nodes;
}

// PDF is both the first target and the action of the conversion group, which is why imageTargets
// is called with true here. The resize group joins fixed sizes, which run directly, with
// editResize, which opens a prompt; the group itself carries the 50% step.
std::vector<MenuNode> imageMenu() {
    std::vector<MenuNode> nodes;
    nodes.push_back(group("g.convert", "変換", "変換", "arrow.triangle.2.circlepath", Act::toPDF, imageTargets(true)));
    nodes.push_back(leaf(Act::editCrop, "トリミング…", "トリミング", "crop"));
    nodes.push_back(group("g.resize", "サイズ変更", "サイズ", "arrow.up.left.and.arrow.down.right", Act::imgResize50,
                          {leaf(Act::imgResize50, "50% に縮小", "50%", "square.resize.down"),
                           leaf(Act::imgResize25, "25% に縮小", "25%", "square.resize.down"),
                           leaf(Act::imgResize2048, "長辺 2048px", "2048px", "rectangle.compress.vertical"),
                           leaf(Act::imgResize1080, "長辺 1080px", "1080px", "rectangle.compress.vertical"),
                           leaf(Act::editResize, "サイズを指定…", "指定", "slider.horizontal.3")}));
    nodes.push_back(group(
        "g.rotate", "回転", "回転", "rotate.right", Act::imgRotateRight,
        {leaf(Act::imgRotateRight, "右に回転", "右回転", "rotate.right"),
         leaf(Act::imgRotateLeft, "左に回転", "左回転", "rotate.left"),
         leaf(Act::imgFlipH, "左右反転", "左右反転", "arrow.left.and.right.righttriangle.left.righttriangle.right"),
         leaf(Act::imgFlipV, "上下反転", "上下反転", "arrow.up.and.down.righttriangle.up.righttriangle.down")}));
    nodes.push_back(editOpenLeaf());
    nodes.push_back(group("g.compress", "圧縮", "圧縮", kCompress, Act::imgCompressStandard,
                          {leaf(Act::imgCompressLight, "軽く圧縮 (画質優先)", "軽め", "circle.bottomhalf.filled"),
                           leaf(Act::imgCompressStandard, "標準の圧縮", "標準", "circle.lefthalf.filled"),
                           leaf(Act::imgCompressStrong, "強く圧縮 (サイズ優先)", "強め", "circle.fill")}));
    nodes.push_back(leaf(Act::imgRemoveBackground, "背景を削除", "背景削除", "person.crop.square"));
    nodes.push_back(
        group("g.more", "その他", "その他", "ellipsis.circle", std::nullopt,
              {leaf(Act::imgOCR, "文字認識してテキストに", "文字認識", "text.viewfinder"),
               leaf(Act::imgStripMetadata, "位置情報などを削除", "情報削除", "location.slash"), copyTextLeaf()}));
    return nodes;
}

// Serves Word and RTF files, which differ in one entry of the text group. A Word file gets
// Markdown, TXT, HTML and RTF; an RTF file loses RTF and gets Word at the end instead. Markdown
// stays in both cases, so the group's action matches a child.
std::vector<MenuNode> wordMenu(FileKind kind) {
    const bool isRTF = kind == FileKind::rtf;
    std::vector<MenuNode> textGroup = textTargets(isRTF ? std::optional<std::string_view>(Act::toRTF) : std::nullopt);
    if (isRTF) textGroup.push_back(leaf(Act::toDOCX, "Word (.docx)", "Word", "doc.richtext"));
    std::vector<MenuNode> nodes;
    nodes.push_back(leaf(Act::toPDF, "PDF に変換", "PDF", "doc.text"));
    nodes.push_back(editOpenLeaf());
    nodes.push_back(group("g.text", "テキストに変換", "テキスト", "text.alignleft", Act::toMD, std::move(textGroup)));
    nodes.push_back(shortImageGroup());
    nodes.push_back(copyTextLeaf());
    return nodes;
}

// Serves Markdown, plain text and HTML, leaving out the format the file already has. An HTML file
// gets Markdown, TXT and RTF; a Markdown file gets HTML, TXT and RTF.
std::vector<MenuNode> textMenu(FileKind kind) {
    std::vector<MenuNode> formats;
    if (kind != FileKind::html) formats.push_back(leaf(Act::toHTML, "HTML", "HTML", kHTMLSymbol));
    if (kind != FileKind::markdown) formats.push_back(leaf(Act::toMD, "Markdown", "Markdown", "number.square"));
    if (kind != FileKind::text) formats.push_back(leaf(Act::toTXT, "テキスト (.txt)", "TXT", "doc.plaintext"));
    // Added for each of the three kinds, so formats has at least one element when front() is
    // called next.
    formats.push_back(leaf(Act::toRTF, "リッチテキスト (.rtf)", "RTF", "doc.richtext"));
    // Copied into a string of its own because the same call below moves formats away; the order in
    // which arguments are evaluated is not fixed, and group() receives a view that must stay valid
    // until it returns.
    const std::string firstAction = *formats.front().action;
    std::vector<MenuNode> nodes;
    nodes.push_back(leaf(Act::toPDF, "PDF に変換", "PDF", "doc.text"));
    nodes.push_back(leaf(Act::toDOCX, "Word に変換", "Word", "doc.richtext"));
    nodes.push_back(editOpenLeaf());
    nodes.push_back(
        group("g.text", "ほかの形式に変換", "形式", "arrow.triangle.2.circlepath", firstAction, std::move(formats)));
    nodes.push_back(shortImageGroup());
    nodes.push_back(copyTextLeaf());
    return nodes;
}

std::vector<MenuNode> sheetMenu(FileKind kind) {
    std::vector<MenuNode> nodes;
    nodes.push_back(leaf(Act::toPDF, "PDF に変換", "PDF", "doc.text"));
    // The two kinds convert into each other: a spreadsheet is offered CSV, and a CSV file is
    // offered Excel. The rest of the menu is the same for both.
    if (kind == FileKind::spreadsheet)
        nodes.push_back(leaf(Act::toCSV, "CSV に変換", "CSV", "tablecells"));
    else
        nodes.push_back(leaf(Act::toXLSX, "Excel に変換", "Excel", "tablecells"));
    nodes.push_back(leaf(Act::toMD, "Markdown の表に変換", "Markdown", "number.square"));
    nodes.push_back(leaf(Act::toHTML, "HTML に変換", "HTML", kHTMLSymbol));
    nodes.push_back(leaf(Act::toDOCX, "Word に変換", "Word", "doc.richtext"));
    nodes.push_back(copyTextLeaf());
    return nodes;
}

// A flat list without groups. Image extraction uses the same identifier as for PDFs, so the "pdf."
// family does not mean that the source is a PDF; whatever runs the action has to look at the file
// itself.
std::vector<MenuNode> presentationMenu() {
    return {
        leaf(Act::toPDF, "PDF に変換 (テキストと画像)", "PDF", "doc.text"),
        leaf(Act::toDOCX, "Word に変換", "Word", "doc.richtext"),
        leaf(Act::toMD, "Markdown に変換", "Markdown", "number.square"),
        leaf(Act::toTXT, "テキストに変換", "テキスト", "doc.plaintext"),
        leaf(Act::pdfExtractImages, "画像を取り出す", "画像抽出", "photo.stack"),
        copyTextLeaf(),
    };
}

// Offers what suits all kinds in the selection at once. Both all_of tests are true for an empty
// set, so a caller should pass at least one kind, as menu() does. When neither test holds, the
// result is empty.
std::vector<MenuNode> multiMenu(const std::set<FileKind>& kinds, std::size_t /*count*/) {
    const bool pdfOrImageOnly = std::all_of(
        kinds.begin(), kinds.end(), [](FileKind kind) { return kind == FileKind::pdf || kind == FileKind::image; });
    std::vector<MenuNode> nodes;
    if (pdfOrImageOnly) nodes.push_back(leaf(Act::combineToPDF, "1つの PDF にまとめる", "まとめる", "rectangle.stack"));
    const auto append = [&nodes](std::vector<MenuNode> more) {
        for (MenuNode& node : more) nodes.push_back(std::move(node));
    };
    // The set must hold this one kind and nothing else. A PDF together with an image has the
    // combining entry by now and goes on to the tests below.
    if (kinds == std::set<FileKind>{FileKind::pdf}) {
        append(multiPDFMenu());
        return nodes;
    }
    if (kinds == std::set<FileKind>{FileKind::image}) {
        append(multiImageMenu());
        return nodes;
    }
    // Reached with mixed kinds, or with one kind other than PDF or image. A single file that is
    // neither a PDF nor document-like takes all three conversions away from the whole selection.
    const bool documentsOnly = std::all_of(
        kinds.begin(), kinds.end(), [](FileKind kind) { return kind == FileKind::pdf || kind.isDocumentLike(); });
    if (documentsOnly) {
        nodes.push_back(leaf(Act::toPDF, "まとめて PDF に変換", "PDF", "doc.text"));
        nodes.push_back(leaf(Act::toMD, "まとめて Markdown に変換", "Markdown", "number.square"));
        nodes.push_back(leaf(Act::toTXT, "まとめてテキストに変換", "テキスト", "doc.plaintext"));
    }
    return nodes;
}

// An action without a row in the table gets its identifier back as the title, so the result is
// empty only for an empty identifier or an empty title. The map's transparent comparison lets
// find() take the view without building a string.
std::string title(std::string_view action) {
    const auto& titles = Labels::actionTitles();
    if (const auto it = titles.find(action); it != titles.end()) return it->second;
    return std::string(action);
}

// Built on the first call and unchanged afterwards, so positions hold for the life of the process.
// The samples are meant to reach each branch of menu() and multiMenu(); a new branch with actions
// of its own needs a sample here, or tag() will not know them. Adding it at the end leaves the
// earlier positions alone.
const std::vector<std::string>& allActionIDs() {
    static const std::vector<std::string> list = [] {
        const std::vector<std::vector<std::string>> samples = {
            {"/tmp/a.pdf"},
            {"/tmp/a.png"},
            {"/tmp/a.docx"},
            {"/tmp/a.rtf"},
            {"/tmp/a.md"},
            {"/tmp/a.txt"},
            {"/tmp/a.html"},
            {"/tmp/a.xlsx"},
            {"/tmp/a.csv"},
            {"/tmp/a.pptx"},
            {"/tmp/a.pdf", "/tmp/b.pdf"},
            {"/tmp/a.png", "/tmp/b.jpg"},
            {"/tmp/a.pdf", "/tmp/b.png"},
            {"/tmp/a.docx", "/tmp/b.md"},
        };
        std::vector<std::string> ids;
        for (const auto& selection : samples) appendActions(menu(selection), ids);
        // No menu carries the settings command, so it is added by hand and comes last.
        if (std::find(ids.begin(), ids.end(), Act::openSettings) == ids.end()) ids.emplace_back(Act::openSettings);
        return ids;
    }();
    return list;
}

// The tag is the position in allActionIDs() counted from firstTag, so to.xlsx, at position 1, gets
// firstTag + 1. An identifier that no sample menu contains, such as Act::pdfMerge, gives
// unknownTag.
int tag(std::string_view action) {
    const auto& ids = allActionIDs();
    const auto it = std::find(ids.begin(), ids.end(), action);
    if (it == ids.end()) return unknownTag;
    return firstTag + static_cast<int>(it - ids.begin());
}

std::optional<std::string> action(int tag) {
    const auto& ids = allActionIDs();
    // Tested before the subtraction, so that no negative difference is converted to the unsigned
    // position. The upper end is checked against the list, which makes this the exact inverse of
    // tag() for known actions.
    if (tag < firstTag) return std::nullopt;
    const auto position = static_cast<std::size_t>(tag - firstTag);
    if (position >= ids.size()) return std::nullopt;
    return ids[position];
}

}  // namespace ActionCatalog

namespace Labels {

// Filled once, on the first call, with the language that isJapanese() reports then; the table is
// not rebuilt later. The menus do not read it: their titles are written in the builders, so a
// changed wording may be needed in both places.
const std::map<std::string, std::string, std::less<>>& actionTitles() {
    static const std::map<std::string, std::string, std::less<>> titles = [] {
        // The identifiers are unique here but the titles are not: "右に回転" stands for the PDF
        // rotation and the image rotation alike, so a title cannot be turned back into an action.
        const std::pair<std::string_view, std::string_view> rows[] = {
            {Act::toPDF, "PDF に変換"},
            {Act::toDOCX, "Word に変換"},
            {Act::toXLSX, "Excel に変換"},
            {Act::toPPTX, "PowerPoint に変換"},
            {Act::toPNG, "PNG に変換"},
            {Act::toJPEG, "JPEG に変換"},
            {Act::toHEIC, "HEIC に変換"},
            {Act::toTIFF, "TIFF に変換"},
            {Act::toMD, "Markdown に変換"},
            {Act::toTXT, "テキストに変換"},
            {Act::toHTML, "HTML に変換"},
            {Act::toRTF, "RTF に変換"},
            {Act::toCSV, "CSV に変換"},
            {Act::pdfMerge, "PDF にまとめる"},
            {Act::pdfSplit, "ページを分割"},
            {Act::pdfRotateRight, "右に回転"},
            {Act::pdfRotateLeft, "左に回転"},
            {Act::pdfCompressLight, "軽く圧縮"},
            {Act::pdfCompressStandard, "圧縮"},
            {Act::pdfCompressStrong, "強く圧縮"},
            {Act::pdfOCR, "文字認識"},
            {Act::pdfEncrypt, "パスワードを設定"},
            {Act::pdfDecrypt, "パスワードを解除"},
            {Act::pdfPageNumbers, "ページ番号を付ける"},
            {Act::pdfWatermark, "透かしを入れる"},
            {Act::pdfExtractImages, "画像を取り出す"},
            {Act::pdfFlatten, "注釈を統合"},
            {Act::imgResize50, "50% に縮小"},
            {Act::imgResize25, "25% に縮小"},
            {Act::imgResize2048, "長辺 2048px に縮小"},
            {Act::imgResize1080, "長辺 1080px に縮小"},
            {Act::imgRotateRight, "右に回転"},
            {Act::imgRotateLeft, "左に回転"},
            {Act::imgFlipH, "左右反転"},
            {Act::imgFlipV, "上下反転"},
            {Act::imgCompressLight, "軽く圧縮"},
            {Act::imgCompressStandard, "圧縮"},
            {Act::imgCompressStrong, "強く圧縮"},
            {Act::imgRemoveBackground, "背景を削除"},
            {Act::imgStripMetadata, "位置情報などを削除"},
            {Act::imgOCR, "文字認識"},
            {Act::combineToPDF, "PDF にまとめる"},
            {Act::copyText, "テキストをコピー"},
            {Act::editOpen, "編集"},
            {Act::editCrop, "トリミング"},
            {Act::editPages, "ページを整理"},
        };
        std::map<std::string, std::string, std::less<>> map;
        for (const auto& [id, japanese] : rows) {
            std::string shownTitle(japanese);
            // A title without an English counterpart stays Japanese instead of becoming empty.
            if (!Localization::isJapanese())
                if (auto english = Localization::english(japanese)) shownTitle = *std::move(english);
            // emplace keeps the first entry for an identifier, so a second row with the same one
            // would have no effect.
            map.emplace(std::string(id), std::move(shownTitle));
        }
        return map;
    }();
    return titles;
}

}  // namespace Labels

}  // namespace zelk
