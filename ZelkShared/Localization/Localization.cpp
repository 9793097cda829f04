/*
 * Turns Japanese interface text into the text shown to the user, with the Japanese string itself
 * serving as the lookup key. L() first asks for the language preference; for a Japanese reader the
 * key comes straight back, otherwise english() searches the built-in table and then the entries
 * added through registerTable(). Text found in neither stays Japanese, so a missing translation
 * shows up on screen and raises no error. Registration has to be over before other threads begin
 * looking text up, because the added entries are shared without a lock.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Localization/Localization.h"

#include "ZelkPlatform/Base/PreferredLanguage.h"

namespace zelk::Localization {

namespace {

// Written only by registerTable during launch, read afterwards; no lock by design.
LocalizationTable& extraTable() {
    // Being local to the function, the table is constructed on the first call, so a registration
    // made from another file's static initialiser would still find it ready.
    static LocalizationTable table;
    return table;
}

}  // namespace

bool isJapanese() {
    // The preference is read once and kept for the life of the process, so a language change made
    // while running has no effect until restart.
    static const bool japanese = prefersJapanese();
    return japanese;
}

// Keys must match the caller's text byte for byte: "編集" gives "Edit" while "編集…" gives "Edit…".
// Rewording a Japanese string at its call site without changing its key here leaves English
// readers with the Japanese.
const LocalizationTable& en() {
    static const LocalizationTable table = {
        {"Word に変換", "Convert to Word"},
        {"Office に変換", "Convert to Office"},
        {"Office", "Office"},
        {"Word (.docx)", "Word (.docx)"},
        {"Excel (.xlsx)", "Excel (.xlsx)"},
        {"PowerPoint (.pptx)", "PowerPoint (.pptx)"},
        {"画像に変換", "Convert to Image"},
        {"画像", "Image"},
        {"テキストに変換", "Convert to Text"},
        {"テキスト", "Text"},
        {"編集", "Edit"},
        {"編集…", "Edit…"},
        {"トリミング", "Crop"},
        {"トリミング…", "Crop…"},
        {"ページ", "Pages"},
        {"ページを整理…", "Organize Pages…"},
        {"整理", "Organize"},
        {"右に回転", "Rotate Right"},
        {"右回転", "Right"},
        {"左に回転", "Rotate Left"},
        {"左回転", "Left"},
        {"1ページずつ分割", "Split into Pages"},
        {"分割", "Split"},
        {"画像を取り出す", "Extract Images"},
        {"画像抽出", "Images"},
        {"圧縮", "Compress"},
        {"軽く圧縮 (画質優先)", "Compress Lightly (Quality)"},
        {"軽め", "Light"},
        {"標準の圧縮", "Compress"},
        {"標準", "Standard"},
        {"強く圧縮 (サイズ優先)", "Compress Strongly (Size)"},
        {"強め", "Strong"},
        {"その他", "More"},
        {"文字認識して検索可能に", "Make Searchable (OCR)"},
        {"文字認識", "OCR"},
        {"パスワード…", "Password…"},
        {"パスワード", "Password"},
        {"ページ番号を付ける", "Add Page Numbers"},
        {"ページ番号", "Numbers"},
        {"透かしを入れる…", "Add Watermark…"},
        {"透かし", "Watermark"},
        {"テキストをコピー", "Copy Text"},
        {"コピー", "Copy"},
        {"変換", "Convert"},
        {"サイズ変更", "Resize"},
        {"サイズ", "Size"},
        {"50% に縮小", "Shrink to 50%"},
        {"25% に縮小", "Shrink to 25%"},
        {"長辺 2048px", "Long Edge 2048px"},
        {"長辺 1080px", "Long Edge 1080px"},
        {"サイズを指定…", "Custom Size…"},
        {"指定", "Custom"},
        {"回転", "Rotate"},
        {"左右反転", "Flip Horizontal"},
        {"上下反転", "Flip Vertical"},
        {"背景を削除", "Remove Background"},
        {"背景削除", "Background"},
        {"文字認識してテキストに", "Recognize Text (OCR)"},
        {"位置情報などを削除", "Remove Location & Metadata"},
        {"情報削除", "Metadata"},
        {"PDF に変換", "Convert to PDF"},
        {"ほかの形式に変換", "Convert to Other Format"},
        {"形式", "Format"},
        {"テキスト (.txt)", "Plain Text (.txt)"},
        {"リッチテキスト (.rtf)", "Rich Text (.rtf)"},
        {"CSV に変換", "Convert to CSV"},
        {"Excel に変換", "Convert to Excel"},
        {"Markdown の表に変換", "Convert to Markdown Table"},
        {"HTML に変換", "Convert to HTML"},
        {"PDF に変換 (テキストと画像)", "Convert to PDF (Text & Images)"},
        {"Markdown に変換", "Convert to Markdown"},
        {"1つの PDF にまとめる", "Combine into One PDF"},
        {"まとめる", "Combine"},
        {"結合", "Combine"},
        {"まとめて Office に変換", "Convert All to Office"},
        {"まとめて画像に変換", "Convert All to Images"},
        {"まとめてテキストに変換", "Convert All to Text"},
        {"まとめて圧縮", "Compress All"},
        {"まとめて文字認識", "OCR All"},
        {"まとめて変換", "Convert All"},
        {"まとめてサイズ変更", "Resize All"},
        {"まとめて回転", "Rotate All"},
        {"まとめて背景を削除", "Remove Backgrounds"},
        {"まとめて位置情報などを削除", "Remove Metadata from All"},
        {"まとめて PDF に変換", "Convert All to PDF"},
        {"まとめて Markdown に変換", "Convert All to Markdown"},
        {"PowerPoint に変換", "Convert to PowerPoint"},
        {"PNG に変換", "Convert to PNG"},
        {"JPEG に変換", "Convert to JPEG"},
        {"HEIC に変換", "Convert to HEIC"},
        {"TIFF に変換", "Convert to TIFF"},
        {"RTF に変換", "Convert to RTF"},
        {"ページを分割", "Split Pages"},
        {"軽く圧縮", "Compress Lightly"},
        {"強く圧縮", "Compress Strongly"},
        {"パスワードを設定", "Set Password"},
        {"パスワードを解除", "Remove Password"},
        {"注釈を統合", "Flatten Annotations"},
        {"長辺 2048px に縮小", "Shrink to 2048px"},
        {"長辺 1080px に縮小", "Shrink to 1080px"},
        {"PDF にまとめる", "Combine into PDF"},
        {"ページを整理", "Organize Pages"},
        {"Vantrel の設定…", "Vantrel Settings…"},
        {"%d 項目", "%d items"},
    };
    return table;
}

std::optional<std::string> english(std::string_view japanese) {
    const LocalizationTable& builtIn = en();
    // The built-in table wins: a registered entry for "圧縮" would never be seen, since "Compress"
    // is found here first.
    if (const auto it = builtIn.find(japanese); it != builtIn.end()) return it->second;
    const LocalizationTable& extra = extraTable();
    if (const auto it = extra.find(japanese); it != extra.end()) return it->second;
    return std::nullopt;
}

// Tables accumulate over several calls, and a key registered twice keeps the later value. Titles
// that were already localised and cached, as Labels::actionTitles() does on first use, do not pick
// up entries added afterwards.
void registerTable(const std::map<std::string, std::string>& table) {
    for (const auto& [key, value] : table) extraTable().insert_or_assign(key, value);
}

// Same merging as the overload above, for callers that already hold a LocalizationTable.
void registerTable(const LocalizationTable& table) {
    for (const auto& [key, value] : table) extraTable().insert_or_assign(key, value);
}

}  // namespace zelk::Localization

namespace zelk {

// Placeholders are returned unfilled: "%d 項目" becomes "%d items", and putting in the number is
// left to the caller.
std::string L(std::string_view japanese) {
    if (Localization::isJapanese()) return std::string(japanese);
    // The optional is a local copy, so its string can be moved out without touching the table.
    if (auto text = Localization::english(japanese)) return *std::move(text);
    return std::string(japanese);
}

}  // namespace zelk
