/*
 * Pairs Japanese texts about this desktop's permissions with their English and hands looked-up
 * text to the views as QString. The Japanese text is itself the lookup key: en() builds a table
 * from the pairs, while text() and format() go through L() and do not touch that table directly.
 */
#include "ZelkApp/Base/StatusStrings.h"

#include <string_view>
#include <utility>

namespace zelk::StatusStrings {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// A key has to stay identical to the Japanese that callers pass to text() or format(), or the
// lookup misses it. Where a key holds %@, the English needs it too, so that format() has a place
// for the argument.
constexpr Pair kEn[] = {
    {"Vantrel の拡張機能をファイル (Nautilus) の拡張機能フォルダに入れます。",
     "Install Vantrel's extension in the extension folder of Files (Nautilus)."},
    {"scripts/run が Vantrel の拡張機能を %@ に入れます。入れたあと「nautilus -q」でファイル (Nautilus) "
     "を終了し、開き直してください。",
     "scripts/run installs Vantrel's extension in %@. Afterwards, quit Files (Nautilus) with “nautilus -q” and open it "
     "again."},
    {"デスクトップの支援技術 (AT-SPI) をオンにします。", "Turn on the desktop's assistive technologies (AT-SPI)."},
    {"長押しメニューは X11 のセッションでだけ使えます。Wayland では動きません。",
     "The press-and-hold menu works only in an X11 session, not under Wayland."},
    {"ログアウトし、ログイン画面で X11 のセッション (「GNOME on Xorg」など) を選んでください。",
     "Log out and choose an X11 session (such as “GNOME on Xorg”) on the login screen."},
    {"支援技術をオンにできませんでした。デスクトップの設定の「アクセシビリティ」でオンにしてください。",
     "Couldn't turn on assistive technologies. Turn them on under Accessibility in the desktop's settings."},
    {"変換したファイルを元の隣に置くため、デスクトップのアイコン表示を使います。",
     "Lets Vantrel place converted files next to the originals through the desktop icons."},
    {"デスクトップのアイコンを並べる仕組みが見つかりません。GNOME の拡張機能「Desktop Icons NG "
     "(DING)」をオンにするか、gvfs のメタデータサービス (gvfs-daemons) を入れてください。",
     "No desktop icon support was found. Turn on the GNOME extension “Desktop Icons NG (DING)”, or install the gvfs "
     "metadata service (gvfs-daemons)."},
};

}  // namespace

const LocalizationTable& en() {
    // Built on the first call and kept until exit, so the returned reference stays valid for
    // callers that hold on to it.
    static const LocalizationTable table = [] {
        LocalizationTable made;
        for (const auto& [japanese, english] : kEn) made.emplace(japanese, english);
        return made;
    }();
    return table;
}

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

QString format(const char* japaneseFormat, std::initializer_list<FormatArg> args) {
    return QString::fromStdString(formatString(L(japaneseFormat), args));
}

}  // namespace zelk::StatusStrings
