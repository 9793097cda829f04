/*
 * Parses RTF bytes in one pass and hands the resulting paragraphs, tables and pictures to
 * AttributedBuilder, which makes the QTextDocument. Tokens drive a stack of groups that carry
 * destination and formatting, so a closing brace restores what held before it. Text bytes gather
 * until the format, group or destination changes, are then decoded in the code page of their font,
 * and join the runs of the current paragraph. Finished paragraphs go to a note, a text box, a
 * table cell or the block list. Damaged input and input beyond the bounds on cells or picture data
 * ends the read with a DocIOError.
 */
#include "ZelkDoc/RTF/RTFReader.h"

#include "ZelkDoc/Attributed/AttributedBuilder.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Image/DocumentPictures.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Text/TextEncoding.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace zelk::RTFReader {

namespace {

using AttributedText::formatLength;

// Compared as a whole when runs are joined and when built formats are looked up, so a field added
// here takes part in both.
struct CharState {
    // -1 until a font is chosen; \deff fills it in, and familyOf falls back to the default font
    // for a number it does not find.
    int font = -1;
    // 24 half-points are 12 points, the size build() gives the base font.
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    // An index into the colour table, where 0 leaves the colour unset.
    int foreground = 0;
    int background = 0;
    // An index into the fixed palette of highlightColour, not into the colour table as for
    // background. Setting either one clears the other.
    int highlight = 0;
    // The associated weight and slant (\ab, \ai), which double-byte text (\dbch) takes.
    bool assocBold = false;
    bool assocItalic = false;
    bool doubleByte = false;
    bool operator==(const CharState&) const = default;
};

// Lives in the group and is copied into a Para when the paragraph ends, so the values in force at
// \par are the ones that count.
struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int left = 0, right = 0, firstLine = 0, before = 0, after = 0;  // twips
    bool inTable = false;
    // -1 here and in outline means not given; blockFormat then looks for the outline level in the
    // style.
    int style = -1;
    int outline = -1;
    // A key into overrides_, which leads on to the list; it is not the list's own id. Values of 0
    // or less mean no list.
    int ls = 0;
    int ilvl = 0;
    bool pageBreakBefore = false;
    // Paragraph numbering of \pn: level (1-9) and whether it is a bullet.
    int pnLevel = 0;
    bool pnBullet = false;
};

// Decides what byte() and keyword() do with a group's content. Both switch over the values, so a
// new one needs a case in each. Inner groups inherit the destination, which is how a skipped group
// drops everything nested in it.
enum class Dest {
    text,
    skip,
    fontTable,
    colorTable,
    styleSheet,
    listTable,
    listOverrideTable,
    pict,
    fieldInstruction,
    listText,
    pn,
    nextGraphic,
    // A shape's properties (\shpinst): nothing of it is text but its \shptxt.
    shape,
};

// A stretch of text with one format and one link. A picture or a note mark has a run to itself,
// and appendText never extends it.
struct Run {
    QString text;
    CharState format;
    std::optional<QString> link;
    std::optional<AttributedBuilder::Picture> picture;
    // The run is the reference mark of the note of this index (0 for the document's first).
    std::optional<int> note;
};

struct Para {
    std::vector<Run> runs;
    ParaState props;
    // The number or bullet the writer spelled out in \listtext or \pntext; paragraph() uses it
    // only for list items outside tables.
    std::optional<QString> marker;
    bool pageBreak = false;
};

// In twips, 1048576. Two edges held within this range on either side of zero differ by at most
// 2097152, far inside an int.
constexpr int kMaxCellEdge = 1 << 20;

// One is stored for each \cellx. The merge words come before their \cellx and gather in
// pendingDef_ until it arrives.
struct CellDef {
    bool mergeFirst = false;
    bool mergeNext = false;
    int right = 0;  // twips, \cellx
};

// The name stays as bytes until the entry ends, when charset and code page are known and can
// choose the converter.
struct Font {
    QByteArray nameBytes;
    int charset = -1;
    // From \cpg; a value above 0 outranks the charset in decodeIn.
    int codePage = 0;
    QString name;
};

struct StyleEntry {
    int number = 0;
    int outline = -1;
    QByteArray nameBytes;
};

struct ListLevel {
    int nfc = 0;
};

// Kept in fields_ for the whole read. Groups refer to it by index, because a pointer would not
// survive the growth of the vector.
struct Field {
    QByteArray instruction;
    bool result = false;  // the field has a \fldrslt
};

// Copied for each opening brace and dropped at the closing one. The flags that mark the very group
// in which something was opened are cleared in the copy by parse().
struct Group {
    Dest dest = Dest::text;
    CharState chr;
    ParaState para;
    int uc = 1;
    std::optional<QString> link;
    // Inner groups inherit the index, which is how the instruction and the result find the field
    // that encloses them both.
    int field = -1;           // the field this group belongs to
    bool fieldGroup = false;  // this group opened with \field
    bool footnote = false;    // this group opened the footnote
    bool textBox = false;     // this group opened a text box's text (\shptxt)
    bool pictPng = false, pictJpeg = false, pictOther = false;
    bool pictShape = false;  // a \shppict: its \pict counts, the \nonshppict after it does not
    // The goals are in twips and the scales in percent, so 100 leaves the goal size as it is.
    // \NeXTGraphic uses the goals for its \width and \height too.
    std::int64_t picw = 0, pich = 0, picwgoal = 0, pichgoal = 0, scalex = 100, scaley = 100;
};

// The code page of a \fcharset, as an ICU converter name.
const char* converterForCharset(int charset) {
    // A charset without a case, 0 included, gives null, and decodeIn then keeps the document's
    // code page.
    switch (charset) {
        case 77:
            return "macintosh";
        case 128:
            return TextEncoding::shiftJIS;
        case 129:
            return "windows-949";
        case 134:
            return "windows-936";
        case 136:
            return "windows-950";
        case 161:
            return "windows-1253";
        case 162:
            return "windows-1254";
        case 163:
            return "windows-1258";
        case 177:
            return "windows-1255";
        case 178:
            return "windows-1256";
        case 186:
            return "windows-1257";
        case 204:
            return "windows-1251";
        case 222:
            return "windows-874";
        case 238:
            return "windows-1250";
        default:
            return nullptr;
    }
}

// Other numbers become a name unchecked, so 1251 gives "windows-1251". Where such a name yields no
// text, decodeIn falls back to windows-1252.
QByteArray converterForCodePage(int codePage) {
    switch (codePage) {
        case 932:
            return TextEncoding::shiftJIS;
        case 10000:
            return "macintosh";
        case 65001:
            return "UTF-8";
        case 0:
            return "windows-1252";
        default:
            return "windows-" + QByteArray::number(codePage);
    }
}

// Index 6 gives red, 0xFF0000. Index 0 and indexes above 16 give an invalid colour, which
// makeCharFormat takes as no background.
QColor highlightColour(int index) {
    static const std::array<QRgb, 17> table = {0,        0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                                               0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                                               0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
    if (index <= 0 || index >= static_cast<int>(table.size())) return {};
    return QColor::fromRgb(table[static_cast<std::size_t>(index)]);
}

// The first quoted or bare argument of a HYPERLINK instruction, unless it is a local jump.
std::optional<QString> hyperlinkTarget(const QString& instruction) {
    QString text = instruction.trimmed();
    if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return std::nullopt;
    // 9 is the length of "HYPERLINK".
    text = text.mid(9).trimmed();
    // Switches before the target are dropped one word at a time. \l marks a jump within the
    // document and gives no link, and a switch with nothing after it leaves no target.
    while (text.startsWith(u'\\')) {
        if (text.startsWith(QLatin1String("\\l"))) return std::nullopt;
        const qsizetype space = text.indexOf(u' ');
        if (space < 0) return std::nullopt;
        text = text.mid(space + 1).trimmed();
    }
    if (text.startsWith(u'"')) {
        // Without a closing quote end is -1, and mid(1, -1) takes all that is left.
        const qsizetype end = text.indexOf(u'"', 1);
        text = text.mid(1, end < 0 ? -1 : end - 1);
    } else {
        text = text.section(u' ', 0, 0);
    }
    // Field instructions double their backslashes, so "C:\\\\a" in the instruction's text becomes
    // a path with single ones.
    text.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Every control word this reader acts on, looked up once per word.
enum class K : std::uint8_t {
    // Stands for a word outside the table. It changes no formatting, but after \* it makes its
    // group a skipped one, except in the list tables.
    unknown,
    NeXTGraphic,
    ab,
    ai,
    annotation,
    ansicpg,
    atnauthor,
    atnid,
    atntime,
    b,
    bin,
    bkmkend,
    bkmkstart,
    blipuid,
    blue,
    bullet,
    cb,
    cell,
    cellx,
    cf,
    chcbpat,
    chftn,
    clmgf,
    clmrg,
    colorschememapping,
    colortbl,
    cpg,
    datastore,
    dbch,
    deff,
    dibitmap,
    emdash,
    emfblip,
    emspace,
    endash,
    enspace,
    f,
    falt,
    fcharset,
    fi,
    field,
    fldinst,
    fldrslt,
    fname,
    fonttbl,
    footer,
    footerf,
    footerl,
    footerr,
    footnote,
    fs,
    generator,
    green,
    header,
    headerf,
    headerl,
    headerr,
    height,
    hich,
    highlight,
    i,
    ilvl,
    info,
    intbl,
    jpegblip,
    latentstyles,
    ldblquote,
    levelnfc,
    levelnfcn,
    levelnumbers,
    leveltext,
    li,
    lin,
    line,
    list,
    listid,
    listlevel,
    listname,
    listoverridetable,
    listtable,
    listtext,
    loch,
    lquote,
    ls,
    ltrmark,
    macpict,
    mmathPr,
    nestcell,
    nestrow,
    nonshppict,
    objdata,
    outlinelevel,
    page,
    pagebb,
    panose,
    par,
    pard,
    pgdsctbl,
    pich,
    pichgoal,
    picprop,
    picscalex,
    picscaley,
    pict,
    picw,
    picwgoal,
    plain,
    pmmetafile,
    pn,
    pngblip,
    pnlvl,
    pnlvlblt,
    pnlvlbody,
    pnlvlcont,
    pntext,
    pntxta,
    pntxtb,
    // The underscore is needed because private is a C++ keyword; the table still maps the plain
    // word.
    private_,
    qc,
    qj,
    ql,
    qmspace,
    qr,
    rdblquote,
    red,
    ri,
    rin,
    row,
    rquote,
    rsidtbl,
    rtlmark,
    rxe,
    s,
    sa,
    sb,
    sect,
    shpinst,
    shppict,
    shptxt,
    strike,
    striked,
    stylesheet,
    tab,
    tc,
    themedata,
    trowd,
    txe,
    u,
    uc,
    ul,
    uld,
    uldash,
    uldb,
    ulnone,
    ulth,
    ulw,
    ulwave,
    v,
    wbitmap,
    width,
    wmetafile,
    xe,
    xmlnstbl,
    zwj,
    zwnj,
};

// The match is case-sensitive. The table is built on the first call, and its keys view string
// literals, so they stay valid for the life of the program.
K keywordOf(std::string_view word) {
    static const std::unordered_map<std::string_view, K> table = {
        {"NeXTGraphic", K::NeXTGraphic},
        {"ab", K::ab},
        {"ai", K::ai},
        {"annotation", K::annotation},
        {"ansicpg", K::ansicpg},
        {"atnauthor", K::atnauthor},
        {"atnid", K::atnid},
        {"atntime", K::atntime},
        {"b", K::b},
        {"bin", K::bin},
        {"bkmkend", K::bkmkend},
        {"bkmkstart", K::bkmkstart},
        {"blipuid", K::blipuid},
        {"blue", K::blue},
        {"bullet", K::bullet},
        {"cb", K::cb},
        {"cell", K::cell},
        {"cellx", K::cellx},
        {"cf", K::cf},
        {"chcbpat", K::chcbpat},
        {"chftn", K::chftn},
        {"clmgf", K::clmgf},
        {"clmrg", K::clmrg},
        {"colorschememapping", K::colorschememapping},
        {"colortbl", K::colortbl},
        {"cpg", K::cpg},
        {"datastore", K::datastore},
        {"dbch", K::dbch},
        {"deff", K::deff},
        {"dibitmap", K::dibitmap},
        {"emdash", K::emdash},
        {"emfblip", K::emfblip},
        {"emspace", K::emspace},
        {"endash", K::endash},
        {"enspace", K::enspace},
        {"f", K::f},
        {"falt", K::falt},
        {"fcharset", K::fcharset},
        {"fi", K::fi},
        {"field", K::field},
        {"fldinst", K::fldinst},
        {"fldrslt", K::fldrslt},
        {"fname", K::fname},
        {"fonttbl", K::fonttbl},
        {"footer", K::footer},
        {"footerf", K::footerf},
        {"footerl", K::footerl},
        {"footerr", K::footerr},
        {"footnote", K::footnote},
        {"fs", K::fs},
        {"generator", K::generator},
        {"green", K::green},
        {"header", K::header},
        {"headerf", K::headerf},
        {"headerl", K::headerl},
        {"headerr", K::headerr},
        {"height", K::height},
        {"hich", K::hich},
        {"highlight", K::highlight},
        {"i", K::i},
        {"ilvl", K::ilvl},
        {"info", K::info},
        {"intbl", K::intbl},
        {"jpegblip", K::jpegblip},
        {"latentstyles", K::latentstyles},
        {"ldblquote", K::ldblquote},
        {"levelnfc", K::levelnfc},
        {"levelnfcn", K::levelnfcn},
        {"levelnumbers", K::levelnumbers},
        {"leveltext", K::leveltext},
        {"li", K::li},
        {"lin", K::lin},
        {"line", K::line},
        {"list", K::list},
        {"listid", K::listid},
        {"listlevel", K::listlevel},
        {"listname", K::listname},
        {"listoverridetable", K::listoverridetable},
        {"listtable", K::listtable},
        {"listtext", K::listtext},
        {"loch", K::loch},
        {"lquote", K::lquote},
        {"ls", K::ls},
        {"ltrmark", K::ltrmark},
        {"macpict", K::macpict},
        {"mmathPr", K::mmathPr},
        {"nestcell", K::nestcell},
        {"nestrow", K::nestrow},
        {"nonshppict", K::nonshppict},
        {"objdata", K::objdata},
        {"outlinelevel", K::outlinelevel},
        {"page", K::page},
        {"pagebb", K::pagebb},
        {"panose", K::panose},
        {"par", K::par},
        {"pard", K::pard},
        {"pgdsctbl", K::pgdsctbl},
        {"pich", K::pich},
        {"pichgoal", K::pichgoal},
        {"picprop", K::picprop},
        {"picscalex", K::picscalex},
        {"picscaley", K::picscaley},
        {"pict", K::pict},
        {"picw", K::picw},
        {"picwgoal", K::picwgoal},
        {"plain", K::plain},
        {"pmmetafile", K::pmmetafile},
        {"pn", K::pn},
        {"pngblip", K::pngblip},
        {"pnlvl", K::pnlvl},
        {"pnlvlblt", K::pnlvlblt},
        {"pnlvlbody", K::pnlvlbody},
        {"pnlvlcont", K::pnlvlcont},
        {"pntext", K::pntext},
        {"pntxta", K::pntxta},
        {"pntxtb", K::pntxtb},
        {"private", K::private_},
        {"qc", K::qc},
        {"qj", K::qj},
        {"ql", K::ql},
        {"qmspace", K::qmspace},
        {"qr", K::qr},
        {"rdblquote", K::rdblquote},
        {"red", K::red},
        {"ri", K::ri},
        {"rin", K::rin},
        {"row", K::row},
        {"rquote", K::rquote},
        {"rsidtbl", K::rsidtbl},
        {"rtlmark", K::rtlmark},
        {"rxe", K::rxe},
        {"s", K::s},
        {"sa", K::sa},
        {"sb", K::sb},
        {"sect", K::sect},
        {"shpinst", K::shpinst},
        {"shppict", K::shppict},
        {"shptxt", K::shptxt},
        {"strike", K::strike},
        {"striked", K::striked},
        {"stylesheet", K::stylesheet},
        {"tab", K::tab},
        {"tc", K::tc},
        {"themedata", K::themedata},
        {"trowd", K::trowd},
        {"txe", K::txe},
        {"u", K::u},
        {"uc", K::uc},
        {"ul", K::ul},
        {"uld", K::uld},
        {"uldash", K::uldash},
        {"uldb", K::uldb},
        {"ulnone", K::ulnone},
        {"ulth", K::ulth},
        {"ulw", K::ulw},
        {"ulwave", K::ulwave},
        {"v", K::v},
        {"wbitmap", K::wbitmap},
        {"width", K::width},
        {"wmetafile", K::wmetafile},
        {"xe", K::xe},
        {"xmlnstbl", K::xmlnstbl},
        {"zwj", K::zwj},
        {"zwnj", K::zwnj},
    };
    const auto it = table.find(word);
    return it == table.end() ? K::unknown : it->second;
}

// Destinations dropped with or without a \* before them. One enter(Dest::skip) is enough for the
// whole group, since inner groups inherit it.
bool isSkippedDestination(K k) {
    switch (k) {
        case K::info:
        case K::header:
        case K::footer:
        case K::headerl:
        case K::headerr:
        case K::headerf:
        case K::footerl:
        case K::footerr:
        case K::footerf:
        case K::xe:
        case K::tc:
        case K::txe:
        case K::rxe:
        case K::atnauthor:
        case K::atntime:
        case K::atnid:
        case K::annotation:
        case K::private_:
        case K::pntxta:
        case K::pntxtb:
        // \panose and \falt stand inside a font entry; read as ordinary content, their bytes would
        // be added to the font's name.
        case K::panose:
        case K::falt:
        case K::leveltext:
        case K::levelnumbers:
        case K::listname:
        case K::fname:
        case K::picprop:
        case K::blipuid:
        case K::objdata:
        case K::bkmkstart:
        case K::bkmkend:
        case K::themedata:
        case K::datastore:
        case K::latentstyles:
        case K::colorschememapping:
        case K::generator:
        case K::rsidtbl:
        case K::xmlnstbl:
        case K::mmathPr:
        case K::pgdsctbl:
            return true;
        default:
            return false;
    }
}

// Reads one document per instance; the members hold the state of that single read and are not
// reset. The input and the options are held by reference and must outlive run().
class Parser {
public:
    Parser(const QByteArray& rtf, const Options& options) : in_(rtf), options_(options) {}

    std::unique_ptr<QTextDocument> run() {
        if (!in_.startsWith("{\\rtf")) damaged();
        parse();
        // The last paragraph may lack its \par, and it must be ended before flushTable because it
        // may belong to an open cell. Text boxes still waiting for their paragraph come next, and
        // the notes' paragraphs close the document.
        endParagraph(false);
        flushTable();
        for (AttributedBuilder::Paragraph& p : boxes_) blocks_.emplace_back(std::move(p));
        for (AttributedBuilder::Paragraph& p : footnotes_) blocks_.emplace_back(std::move(p));
        return build();
    }

private:
    [[noreturn]] void damaged() const { throw DocIOError::unreadable(options_.fileName); }

    // The reference dies with the next push or pop of the stack, so don't hold it across one;
    // closeGroup works on a copy for that reason.
    Group& top() { return stack_.back(); }

    // ---- tokens

    void parse() {
        // The base group lies below the document's own, so top() still has a group to return after
        // the last brace, when run() ends the final paragraph.
        stack_.push_back(Group{});
        const auto n = in_.size();
        while (pos_ < n) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                flushBytes();
                // The size includes the base group, so the document itself may have at most
                // maxGroupDepth - 1 groups open at once.
                if (static_cast<int>(stack_.size()) >= maxGroupDepth) damaged();
                // The copy hands on all formatting and the destination. The four flags below stay
                // with the group that set them: if a brace inside a footnote inherited its flag,
                // closing that brace would already end the note and restore the body paragraph.
                Group inner = top();
                inner.fieldGroup = false;
                inner.footnote = false;
                inner.textBox = false;
                inner.pictShape = false;
                stack_.push_back(inner);
                skipCount_ = 0;
            } else if (c == '}') {
                ++pos_;
                // A closing brace beyond the document's own ends it; the base group stays.
                if (stack_.size() <= 1) return;
                closeGroup();
            } else if (c == '\\') {
                ++pos_;
                control();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the source only lay out the file. They add no text and do not count
                // as fallback characters.
                ++pos_;
            } else {
                ++pos_;
                byte(static_cast<unsigned char>(c));
            }
        }
    }

    // Called with pos_ just after the backslash; a backslash that ends the input is ignored.
    void control() {
        const auto n = in_.size();
        if (pos_ >= n) return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            symbol(c);
            return;
        }
        // A word takes at most 32 letters; what remains of a longer run is read as text.
        const qsizetype start = pos_;
        while (pos_ < n && pos_ - start < 32 && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
        const std::string_view word(in_.constData() + start, static_cast<std::size_t>(pos_ - start));
        std::optional<std::int64_t> param;
        if (pos_ < n && (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
            bool negative = in_[pos_] == '-';
            if (negative) ++pos_;
            std::int64_t value = 0;
            int digits = 0;
            while (pos_ < n && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
                // Digits after the twelfth are consumed but not counted, so the value stays below
                // 10 to the 12th and cannot overflow before it is clamped.
                if (digits < 12) value = value * 10 + (in_[pos_] - '0');
                ++digits;
                ++pos_;
            }
            // Held within 32 bits, because keyword() and its helpers cast the parameter to int.
            value = std::clamp<std::int64_t>(negative ? -value : value, -2147483648LL, 2147483647LL);
            param = value;
        }
        // One space ends the word and belongs to it; a second one is text.
        if (pos_ < n && in_[pos_] == ' ') ++pos_;
        keyword(word, param);
    }

    void symbol(char c) {
        switch (c) {
            case '\\':
            case '{':
            case '}':
                // Passing through byte() makes an escaped character obey the destination and count
                // as a fallback character like any other.
                byte(static_cast<unsigned char>(c));
                return;
            case '\'': {
                // Reads two hexadecimal digits: \'e9 gives the byte 0xE9. It is not decoded here,
                // since a double-byte character arrives as two of these.
                if (pos_ + 2 > in_.size()) return;
                bool ok = false;
                const int value = in_.mid(pos_, 2).toInt(&ok, 16);
                pos_ += 2;
                if (ok) byte(static_cast<unsigned char>(value));
                return;
            }
            case '*':
                // Holds until the next control word, which takes the mark and clears it.
                ignorable_ = true;
                return;
            case '~':
                unicode(0x00A0);
                return;
            case '_':
                unicode(0x2011);
                return;
            case '-':
                return;  // optional hyphen
            case '\r':
            case '\n':
                // A backslash before a line end means \par. With a CR LF pair the carriage return
                // ends the paragraph, and parse() passes over the line feed.
                if (top().dest == Dest::text) endParagraph(true);
                return;
            case '\t':
                unicode(u'\t');
                return;
            default:
                if (skipCount_ > 0) --skipCount_;
                return;
        }
    }

    // One byte of text in the current destination.
    void byte(unsigned char b) {
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        Group& g = top();
        switch (g.dest) {
            case Dest::text:
                if (g.chr.hidden) return;
                bytes_.append(static_cast<char>(b));
                return;
            case Dest::fontTable:
                // The closing brace of the entry calls finishFont as well; the second call finds
                // no current font and does nothing.
                if (b == ';') {
                    finishFont();
                } else if (currentFont_ >= 0) {
                    fonts_[currentFont_].nameBytes.append(static_cast<char>(b));
                }
                return;
            case Dest::colorTable:
                if (b == ';') {
                    // The position in the vector is the number \cf uses. An entry without
                    // components, such as the usual empty first one, is stored as an invalid
                    // colour so that later entries keep their numbers.
                    colours_.push_back(colourSet_ ? QColor(red_, green_, blue_) : QColor());
                    red_ = green_ = blue_ = 0;
                    colourSet_ = false;
                }
                return;
            case Dest::styleSheet:
                if (b != ';') style_.nameBytes.append(static_cast<char>(b));
                return;
            case Dest::pict:
                // Picture data is hexadecimal text, and other characters such as spaces are passed
                // over. The first digit of a pair waits in halfByte_: "4a" becomes 4 * 16 + 10 =
                // 74.
                if (std::isxdigit(b)) {
                    const int value = std::isdigit(b) ? b - '0' : (std::tolower(b) - 'a' + 10);
                    if (halfByte_ < 0) {
                        halfByte_ = value;
                    } else {
                        pictData_.append(static_cast<char>(halfByte_ * 16 + value));
                        halfByte_ = -1;
                    }
                }
                return;
            case Dest::fieldInstruction:
                // An instruction may be spread over several inner groups; all of them carry the
                // same field index, so the pieces join in order.
                if (g.field >= 0) fields_[static_cast<std::size_t>(g.field)].instruction.append(static_cast<char>(b));
                return;
            case Dest::listText:
                listTextBytes_.append(static_cast<char>(b));
                return;
            case Dest::nextGraphic:
                nextGraphicName_.append(static_cast<char>(b));
                return;
            case Dest::listTable:
            case Dest::listOverrideTable:
            case Dest::pn:
            case Dest::skip:
            case Dest::shape:
                return;
        }
    }

    void unicode(char32_t u) {
        if (top().dest == Dest::listText) {
            flushListText();
            listText_ += QString::fromUcs4(&u, 1);
            return;
        }
        if (top().dest != Dest::text || top().chr.hidden) return;
        // Bytes still waiting stand before this character in the text and must be appended first.
        flushBytes();
        appendText(QString::fromUcs4(&u, 1));
    }

    // ---- keywords

    void keyword(std::string_view word, std::optional<std::int64_t> param) {
        const K k = keywordOf(word);
        const bool wasIgnorable = ignorable_;
        // Cleared before any return, so that \* marks just the word that follows it.
        ignorable_ = false;
        // A word without a number reads as 1. Words that switch something on or off look at param
        // instead, as textKeyword does.
        const int p = static_cast<int>(param.value_or(1));
        Group& g = top();

        if (k == K::u) {
            const int value = static_cast<int>(param.value_or(0));
            const auto unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
            if (g.dest == Dest::text || g.dest == Dest::listText) {
                flushBytes();
                flushListText();
                if (g.dest == Dest::listText)
                    listText_ += QChar(unit);
                else if (!g.chr.hidden)
                    appendText(QString(QChar(unit)));
            } else if (g.dest == Dest::fontTable && currentFont_ >= 0) {
                Font& f = fonts_[currentFont_];
                // What was read of the name so far is decoded first, so bytes and Unicode
                // characters keep their order in it.
                unicodeName_ += decodeIn(f.nameBytes, currentFont_) + QChar(unit);
                f.nameBytes.clear();
            }
            // Set even where the character itself was dropped, for its fallback must not show
            // either.
            skipCount_ = g.uc;
            return;
        }
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        if (k == K::bin) {
            // The length is held to what is left of the input, and a missing one is 0. The raw
            // bytes may contain braces and backslashes, so they are jumped over even in a skipped
            // group, which is why this stands before that test.
            const qsizetype length = std::clamp<qsizetype>(param.value_or(0), 0, in_.size() - pos_);
            if (g.dest == Dest::pict) pictData_.append(in_.mid(pos_, length));
            pos_ += length;
            return;
        }

        // Nothing in a skipped group changes what is read, not even a field result in it; of a
        // shape's properties only its text is read.
        if (g.dest == Dest::skip || (g.dest == Dest::shape && k != K::shptxt)) return;

        // Destinations.
        if (k == K::fonttbl) return enter(Dest::fontTable);
        if (k == K::colortbl) return enter(Dest::colorTable);
        if (k == K::stylesheet) return enter(Dest::styleSheet);
        if (k == K::listtable) return enter(Dest::listTable);
        if (k == K::listoverridetable) return enter(Dest::listOverrideTable);
        if (k == K::pict) {
            // A picture outside the running text, such as one in a list marker, is not shown.
            if (g.dest != Dest::text) return enter(Dest::skip);
            flushBytes();
            // One buffer serves all pictures, so it starts empty for each.
            pictData_.clear();
            halfByte_ = -1;
            return enter(Dest::pict);
        }
        if (k == K::shppict) {
            g.pictShape = true;
            shapePicture_ = true;
            return;
        }
        // This group repeats the picture of the \shppict before it for older readers; reading both
        // would show it twice.
        if (k == K::nonshppict) return enter(Dest::skip);
        if (k == K::field) {
            flushBytes();
            fields_.push_back({});
            g.field = static_cast<int>(fields_.size() - 1);
            g.fieldGroup = true;
            return;
        }
        if (k == K::fldinst) return enter(Dest::fieldInstruction);
        if (k == K::fldrslt) {
            if (g.field >= 0) {
                fields_[static_cast<std::size_t>(g.field)].result = true;
                // Needs the instruction to have been read already, so it must precede the result
                // in the file. The link belongs to this group, and inner groups inherit it.
                g.link = hyperlinkTarget(
                    QString::fromLatin1(fields_[static_cast<std::size_t>(g.field)].instruction).simplified());
            }
            g.dest = Dest::text;
            return;
        }
        if (k == K::listtext || k == K::pntext) {
            flushBytes();
            listTextBytes_.clear();
            listText_.clear();
            // The marker is decoded in the font in force here, whatever font its own group selects
            // later.
            markerFont_ = g.chr.font;
            return enter(Dest::listText);
        }
        if (k == K::pn) return enter(Dest::pn);
        if (k == K::footnote) {
            flushBytes();
            const int index = footnoteCount_++;
            // A note with no \chftn before it (a mark of the writer's own text) is marked where
            // it stands.
            if (std::exchange(markedNote_, -1) != index)
                current_.runs.push_back(Run{QString::number(index + 1), g.chr, g.link, std::nullopt, index});
            // The mark is already in the interrupted paragraph when it is put away. saved_ and
            // notes_ grow and shrink together, and a saved_ that is not empty tells endParagraph
            // that it is ending note text.
            saved_.push_back(std::move(current_));
            notes_.push_back(index);
            current_ = Para{};
            g.footnote = true;
            return;
        }
        if (k == K::NeXTGraphic) {
            flushBytes();
            nextGraphicName_.clear();
            return enter(Dest::nextGraphic);
        }
        if (isSkippedDestination(k)) return enter(Dest::skip);
        if (k == K::shpinst && g.dest == Dest::text) return enter(Dest::shape);
        // The textBox test keeps one group from saving the paragraph twice, as closeGroup restores
        // it once.
        if (k == K::shptxt && g.dest == Dest::shape && !g.textBox) {
            // The text of a text box: its paragraphs follow the one the shape is anchored in.
            g.dest = Dest::text;
            g.textBox = true;
            boxSaved_.push_back(std::move(current_));
            current_ = Para{};
            return;
        }
        if (wasIgnorable && g.dest != Dest::listTable && g.dest != Dest::listOverrideTable) {
            // An ignorable destination this reader does not know.
            if (!knownInline(k)) return enter(Dest::skip);
        }

        switch (g.dest) {
            case Dest::fontTable:
                return fontKeyword(k, p);
            case Dest::colorTable:
                // colourSet_ tells a black given as 0, 0, 0 from an entry that names no colour.
                if (k == K::red) red_ = std::clamp(p, 0, 255), colourSet_ = true;
                if (k == K::green) green_ = std::clamp(p, 0, 255), colourSet_ = true;
                if (k == K::blue) blue_ = std::clamp(p, 0, 255), colourSet_ = true;
                return;
            case Dest::styleSheet:
                if (k == K::s) style_.number = p;
                if (k == K::outlinelevel) style_.outline = p;
                return;
            case Dest::listTable:
                // Both vectors grow together, because levelFormat finds a list by the position of
                // its id.
                if (k == K::list) lists_.emplace_back(), listId_.push_back(0);
                // Levels have no number of their own; their order is what \ilvl counts, from 0.
                if (k == K::listlevel && !lists_.empty()) lists_.back().emplace_back();
                if ((k == K::levelnfc || k == K::levelnfcn) && !lists_.empty() && !lists_.back().empty())
                    lists_.back().back().nfc = p;
                if (k == K::listid && !listId_.empty()) listId_.back() = p;
                return;
            case Dest::listOverrideTable:
                if (k == K::listid) overrideList_ = p;
                // Pairs the \ls number with the list id read just before it, so \listid has to
                // precede \ls in an override.
                if (k == K::ls) overrides_[p] = overrideList_;
                return;
            case Dest::pn:
                if (k == K::pnlvl) g.para.pnLevel = p;
                if (k == K::pnlvlblt) g.para.pnLevel = std::max(g.para.pnLevel, 1), g.para.pnBullet = true;
                if (k == K::pnlvlbody) g.para.pnLevel = std::max(g.para.pnLevel, 1), g.para.pnBullet = false;
                if (k == K::pnlvlcont) g.para.pnLevel = 0;
                // The \pn group closes before the paragraph does and takes its state with it. This
                // copy outlives it, and endParagraph reads it.
                pn_ = g.para;
                return;
            case Dest::pict:
                return pictKeyword(k, p);
            // An attachment gives its size in twips as well, so the fields of \pict serve for
            // both.
            case Dest::nextGraphic:
                if (k == K::width) g.picwgoal = p;
                if (k == K::height) g.pichgoal = p;
                return;
            case Dest::skip:
            case Dest::fieldInstruction:
            case Dest::shape:
                return;
            case Dest::listText:
            case Dest::text:
                break;
        }
        textKeyword(k, param, p);
    }

    // These two take effect after \* instead of turning the group into a skipped one.
    static bool knownInline(K k) { return k == K::ul || k == K::ulnone; }

    // Flushes before the change, since appendText drops what reaches it in a destination that
    // takes no text. Only the current group changes, so its closing brace brings back the old
    // destination.
    void enter(Dest dest) {
        flushBytes();
        top().dest = dest;
    }

    void fontKeyword(K k, int p) {
        if (k == K::f) {
            // An entry that lacked its semicolon is finished here. A number defined twice keeps
            // the later definition.
            finishFont();
            currentFont_ = p;
            fonts_[p] = Font{};
            unicodeName_.clear();
        } else if (k == K::fcharset && currentFont_ >= 0) {
            fonts_[currentFont_].charset = p;
        } else if (k == K::cpg && currentFont_ >= 0) {
            fonts_[currentFont_].codePage = p;
        }
    }

    // Can be called again without harm: currentFont_ is -1 afterwards, and the next call returns
    // at once.
    void finishFont() {
        if (currentFont_ < 0) return;
        Font& f = fonts_[currentFont_];
        f.name = (unicodeName_ + decodeIn(f.nameBytes, currentFont_)).trimmed();
        currentFont_ = -1;
        unicodeName_.clear();
    }

    void pictKeyword(K k, int p) {
        // The values go to the group that holds them, and closeGroup hands picture() the \pict
        // group, so words in a nested group have no effect.
        Group& g = top();
        if (k == K::pngblip)
            g.pictPng = true;
        else if (k == K::jpegblip)
            g.pictJpeg = true;
        else if (k == K::emfblip || k == K::wmetafile || k == K::macpict || k == K::dibitmap || k == K::wbitmap ||
                 k == K::pmmetafile)
            g.pictOther = true;
        else if (k == K::picw)
            g.picw = p;
        else if (k == K::pich)
            g.pich = p;
        else if (k == K::picwgoal)
            g.picwgoal = p;
        else if (k == K::pichgoal)
            g.pichgoal = p;
        else if (k == K::picscalex)
            g.scalex = p;
        else if (k == K::picscaley)
            g.scaley = p;
    }

    void textKeyword(K k, std::optional<std::int64_t> param, int p) {
        Group& g = top();
        CharState& c = g.chr;
        ParaState& para = g.para;
        // \b and \b1 switch on, \b0 switches off.
        const bool on = !param || *param != 0;
        // Any change of formatting ends the bytes decoded in the old one.
        flushBytes();

        if (k == K::par || k == K::sect) return endParagraph(true);
        // U+2028 breaks the line within the same paragraph of a Qt document.
        if (k == K::line) return appendText(QString(QChar::LineSeparator));
        if (k == K::tab) return appendText(QStringLiteral("\t"));
        if (k == K::page) {
            // Text before \page ends its paragraph without a \par. With nothing before it no empty
            // paragraph is made; the break waits for the next paragraph that ends.
            if (!current_.runs.empty()) endParagraph(true);
            pendingPageBreak_ = true;
            return;
        }
        if (k == K::cell || k == K::nestcell) return endCell(k == K::nestcell);
        if (k == K::row) return endRow();
        // Cells of a nested table have become paragraphs of the outer cell, so their rows have
        // nothing to end.
        if (k == K::nestrow) return;
        if (k == K::chftn) return noteMark();
        switch (k) {
            case K::emdash:
                return appendText(QString(QChar(char16_t(0x2014))));
            case K::endash:
                return appendText(QString(QChar(char16_t(0x2013))));
            case K::bullet:
                return appendText(QString(QChar(char16_t(0x2022))));
            case K::lquote:
                return appendText(QString(QChar(char16_t(0x2018))));
            case K::rquote:
                return appendText(QString(QChar(char16_t(0x2019))));
            case K::ldblquote:
                return appendText(QString(QChar(char16_t(0x201C))));
            case K::rdblquote:
                return appendText(QString(QChar(char16_t(0x201D))));
            case K::enspace:
                return appendText(QString(QChar(char16_t(0x2002))));
            case K::emspace:
                return appendText(QString(QChar(char16_t(0x2003))));
            case K::qmspace:
                return appendText(QString(QChar(char16_t(0x2005))));
            case K::zwj:
                return appendText(QString(QChar(char16_t(0x200D))));
            case K::zwnj:
                return appendText(QString(QChar(char16_t(0x200C))));
            case K::ltrmark:
                return appendText(QString(QChar(char16_t(0x200E))));
            case K::rtlmark:
                return appendText(QString(QChar(char16_t(0x200F))));
            default:
                break;
        }

        // Character formatting.
        if (k == K::plain) {
            // A fresh CharState has the font -1, while \plain means the document's default font,
            // so it is put back.
            const int font = defaultFont_;
            c = CharState{};
            c.font = font;
        } else if (k == K::b)
            c.bold = on;
        else if (k == K::ab)
            c.assocBold = on;
        else if (k == K::ai)
            c.assocItalic = on;
        else if (k == K::dbch)
            c.doubleByte = true;
        else if (k == K::loch || k == K::hich)
            c.doubleByte = false;
        else if (k == K::i)
            c.italic = on;
        else if (k == K::ul || k == K::uld || k == K::uldb || k == K::ulw || k == K::uldash || k == K::ulth ||
                 k == K::ulwave)
            c.underline = on;
        else if (k == K::ulnone)
            c.underline = false;
        else if (k == K::strike || k == K::striked)
            c.strike = on;
        else if (k == K::v)
            c.hidden = on;
        else if (k == K::fs)
            c.halfPoints = std::clamp(p, 2, 3276);
        else if (k == K::f)
            c.font = p;
        else if (k == K::cf)
            c.foreground = p;
        else if (k == K::cb || k == K::chcbpat)
            c.background = p, c.highlight = 0;
        else if (k == K::highlight)
            c.highlight = p, c.background = 0;
        else if (k == K::uc)
            g.uc = std::clamp(p, 0, 10);
        // Document settings.
        else if (k == K::ansicpg)
            codePage_ = p;
        else if (k == K::deff)
            defaultFont_ = p, c.font = c.font < 0 ? p : c.font;
        // Paragraph formatting.
        else if (k == K::pard) {
            para = ParaState{};
            // endParagraph would otherwise pass the old numbering on to the paragraphs after this
            // one.
            pn_ = ParaState{};
        } else if (k == K::ql)
            para.alignment = Qt::AlignLeft;
        else if (k == K::qr)
            para.alignment = Qt::AlignRight;
        else if (k == K::qc)
            para.alignment = Qt::AlignHCenter;
        else if (k == K::qj)
            para.alignment = Qt::AlignJustify;
        else if (k == K::li || k == K::lin)
            para.left = p;
        else if (k == K::ri || k == K::rin)
            para.right = p;
        else if (k == K::fi)
            para.firstLine = p;
        else if (k == K::sb)
            para.before = p;
        else if (k == K::sa)
            para.after = p;
        else if (k == K::intbl)
            para.inTable = true;
        else if (k == K::s)
            para.style = p;
        else if (k == K::outlinelevel)
            para.outline = p;
        else if (k == K::ls)
            para.ls = p;
        else if (k == K::ilvl)
            para.ilvl = std::clamp(p, 0, 8);
        else if (k == K::pagebb)
            para.pageBreakBefore = on;
        // Table rows.
        else if (k == K::trowd)
            rowDefs_.clear(), pendingDef_ = {};
        else if (k == K::clmgf)
            pendingDef_.mergeFirst = true;
        else if (k == K::clmrg)
            pendingDef_.mergeNext = true;
        else if (k == K::cellx)
            // Boundaries beyond any page (a million twips is 18 m) are held there, so that
            // the widths and grids made of them stay within int.
            pendingDef_.right = std::clamp(p, -kMaxCellEdge, kMaxCellEdge), rowDefs_.push_back(pendingDef_),
            pendingDef_ = {};
    }

    // \chftn: the mark of the note that follows, or, within a note's text, of that note.
    void noteMark() {
        if (top().dest != Dest::text) return;
        // In the body the next \footnote will get the number footnoteCount_ holds now. For the
        // first note that is 0: the mark reads "1", markedNote_ becomes 0, and \footnote finds its
        // index there and adds no second mark.
        const bool inNote = !notes_.empty() && inFootnote();
        const int index = inNote ? notes_.back() : footnoteCount_;
        if (!inNote) markedNote_ = index;
        current_.runs.push_back(Run{QString::number(index + 1), top().chr, top().link, std::nullopt, index});
    }

    // The flag is not inherited, so the whole stack has to be searched for the group that opened
    // the note.
    bool inFootnote() const {
        for (const Group& g : stack_)
            if (g.footnote) return true;
        return false;
    }

    void closeGroup() {
        // Comes before the pop, so the waiting bytes still get this group's font and format.
        flushBytes();
        // A copy, since the group leaves the stack before its content is dealt with. That order
        // makes a picture take the format and link of the text around it.
        Group closing = stack_.back();
        stack_.pop_back();
        skipCount_ = 0;
        switch (closing.dest) {
            case Dest::fontTable:
                finishFont();
                break;
            case Dest::styleSheet:
                if (style_.number >= 0 || !style_.nameBytes.isEmpty()) finishStyle();
                break;
            case Dest::pict:
                // Groups nested in a \pict inherit its destination. Asking for a parent that is
                // text lets only the outermost of them place the picture.
                if (!stack_.empty() && stack_.back().dest == Dest::text) picture(closing);
                break;
            case Dest::listText:
                flushListText();
                // The marker is kept apart from the runs until paragraph() knows whether the
                // paragraph is a list item.
                current_.marker = listText_;
                break;
            case Dest::nextGraphic:
                attachment(closing);
                break;
            default:
                break;
        }
        if (closing.fieldGroup && closing.field >= 0 && !stack_.empty()) fieldWithoutResult(closing);
        if (closing.footnote) {
            // Has to run while saved_ and notes_ still hold this note, because endParagraph uses
            // them to file the text under it. The interrupted body paragraph comes back
            // afterwards.
            endParagraph(false);
            current_ = std::move(saved_.back());
            saved_.pop_back();
            notes_.pop_back();
        }
        if (closing.textBox) {
            // In the same way boxSaved_ must still hold its entry here, or the text would be taken
            // for the body's.
            endParagraph(false);
            current_ = std::move(boxSaved_.back());
            boxSaved_.pop_back();
        }
    }

    // A MACROBUTTON field shows its display text, the words after the macro's name, and has no
    // result of its own: the placeholders of a template ("<Recipient's name>").
    void fieldWithoutResult(const Group& closing) {
        const Field& field = fields_[static_cast<std::size_t>(closing.field)];
        if (field.result) return;
        // Decoded in the group's font, unlike a link target, because these words are shown to the
        // reader.
        const QString instruction = decodeIn(field.instruction, closing.chr.font).simplified();
        if (!instruction.startsWith(QLatin1String("MACROBUTTON "), Qt::CaseInsensitive)) return;
        // Skips two words: "MACROBUTTON Name Click here" gives "Click here".
        const QString display = instruction.section(u' ', 2);
        if (!display.isEmpty()) appendText(display);
    }

    void finishStyle() {
        StyleEntry entry = style_;
        // Reset at once, so that the next entry inherits nothing from this one.
        style_ = StyleEntry{};
        // A level given by \outlinelevel stands; the name is consulted only without one.
        if (entry.outline < 0) {
            // Named headings without an outline level: "heading 1" ... "heading 9".
            const QString name = QString::fromLatin1(entry.nameBytes).trimmed().toLower();
            if (name.startsWith(QLatin1String("heading "))) {
                bool ok = false;
                const int level = name.mid(8).toInt(&ok);
                // "heading 3" becomes outline 2, and blockFormat adds the one back for heading
                // level 3.
                if (ok && level >= 1 && level <= 9) entry.outline = level - 1;
            }
        }
        styles_[entry.number] = entry;
    }

    void picture(const Group& g) {
        const QByteArray data = std::move(pictData_);
        pictData_.clear();
        if (shapePicture_ && !g.pictShape && !insideShape()) shapePicture_ = false;
        // Only data declared as PNG or JPEG is placed; metafiles and bitmaps are left out without
        // an error.
        if (g.pictOther || (!g.pictPng && !g.pictJpeg) || data.isEmpty()) return;
        // The declared size first, then the coded header: neither may pass the pixel guard.
        if (g.picw > 0 && g.pich > 0 &&
            static_cast<double>(g.picw) * static_cast<double>(g.pich) > static_cast<double>(SafeInt::maxImagePixels))
            return;
        // The size in the picture's own header stands in for a goal size the text does not give.
        const std::optional<QSize> stored = PictureDecoder::declaredSize(data);
        const auto side = [](std::int64_t goal, std::optional<int> pixels, std::int64_t scale) {
            // A goal of 2880 twips is 144 points, or 72 at a scale of 50. Without a goal 96 pixels
            // count as 72 points. With neither the side is 0, which placePicture takes as no size.
            const double points = goal > 0 ? static_cast<double>(goal) / 20.0 : pixels ? *pixels * 0.75 : 0.0;
            return points * static_cast<double>(std::clamp<std::int64_t>(scale, 1, 1000)) / 100.0;
        };
        const Size drawn{side(g.picwgoal, stored ? std::optional(stored->width()) : std::nullopt, g.scalex),
                         side(g.pichgoal, stored ? std::optional(stored->height()) : std::nullopt, g.scaley)};
        // Every picture of the text is its own: its bytes are in the text already.
        placePicture(
            QStringLiteral("pict:%1").arg(++inlinePictures_), [&data] { return std::optional(data); }, drawn);
    }

    // A picture through the document's pictures: decoded only when laid out, at the size it is
    // drawn, and every showing counted against the document's bound on picture data.
    void placePicture(const QString& key, const DocumentPictures::Load& load, Size drawn) {
        // Both sides have to be known; with only one of them the picture is asked for without a
        // size.
        const bool sized = drawn.width > 0 && drawn.height > 0;
        std::optional<DocImage> image = pictures_.picture(key, load, sized ? std::optional(drawn) : std::nullopt);
        // Tested before the missing image, so that passing the bound ends the read rather than
        // dropping one picture.
        if (pictures_.beyondBounds()) throw DocIOError::tooLarge();
        if (!image) return;
        AttributedBuilder::Picture pic;
        // The size is read before the image is moved away below.
        pic.width = image->displayWidth;
        pic.height = image->displayHeight;
        pic.image = std::move(*image);
        addPicture(std::move(pic));
    }

    bool insideShape() const {
        for (const Group& g : stack_)
            if (g.pictShape) return true;
        return false;
    }

    // An RTFD attachment: the file of that name in the package, then the placeholder
    // character that follows the graphic group is dropped.
    void attachment(const Group& g) {
        const QString name = decodeIn(nextGraphicName_, g.chr.font).trimmed();
        nextGraphicName_.clear();
        skipCount_ = 0;
        // Set before any return, so the placeholder disappears even when no file can be loaded.
        dropPlaceholder_ = true;
        if (!options_.attachment || name.isEmpty()) return;
        const auto load = [this, &name] { return options_.attachment(name); };
        // A package names each file once however often the text shows it.
        placePicture(QStringLiteral("file:") + name, load,
                     Size{g.picwgoal > 0 ? static_cast<double>(g.picwgoal) / 20.0 : 0.0,
                          g.pichgoal > 0 ? static_cast<double>(g.pichgoal) / 20.0 : 0.0});
    }

    void addPicture(AttributedBuilder::Picture pic) {
        Run run;
        // U+FFFC is the character Qt puts in the text where an inline object stands.
        run.text = QString(QChar::ObjectReplacementCharacter);
        run.format = top().chr;
        run.link = top().link;
        run.picture = std::move(pic);
        current_.runs.push_back(std::move(run));
    }

    // ---- text

    QString decodeIn(const QByteArray& bytes, int fontIndex) const {
        if (bytes.isEmpty()) return {};
        // Most text is ASCII, the same in every code page.
        bool ascii = true;
        for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) return QString::fromLatin1(bytes);
        // The document's code page is the starting point. The font's charset replaces it where a
        // converter is known, and the font's own code page outranks both.
        QByteArray converter = converterForCodePage(codePage_);
        if (const auto it = fonts_.find(fontIndex); it != fonts_.end()) {
            if (it->second.codePage > 0)
                converter = converterForCodePage(it->second.codePage);
            else if (const char* name = converterForCharset(it->second.charset))
                converter = name;
        }
        if (auto text = TextEncoding::decode(bytes, converter.constData(), TextEncoding::OnError::replace))
            return *text;
        return *TextEncoding::decode(bytes, "windows-1252", TextEncoding::OnError::replace);
    }

    // Decodes the waiting bytes in one piece, as the two bytes of a double-byte character arrive
    // one after the other. The font comes from the top group, so this has to be called before the
    // font, the group or the destination changes.
    void flushBytes() {
        if (bytes_.isEmpty()) return;
        const QByteArray bytes = std::move(bytes_);
        bytes_.clear();
        appendText(decodeIn(bytes, top().chr.font));
    }

    // Uses the font noted when the marker began, not the one now in force.
    void flushListText() {
        if (listTextBytes_.isEmpty()) return;
        listText_ += decodeIn(listTextBytes_, markerFont_);
        listTextBytes_.clear();
    }

    void appendText(QString text) {
        if (top().dest == Dest::listText) {
            flushListText();
            listText_ += text;
            return;
        }
        // Text that reaches a destination other than the running text is dropped here.
        if (top().dest != Dest::text || text.isEmpty()) return;
        // Takes one character off the next text that arrives after an attachment; if that was all
        // of it, no run is made.
        if (dropPlaceholder_) {
            dropPlaceholder_ = false;
            text.remove(0, 1);
            if (text.isEmpty()) return;
        }
        const CharState& format = top().chr;
        const std::optional<QString>& link = top().link;
        // Neighbouring text of equal format and link goes into one run, however many groups or
        // control words lay between. Pictures and note marks stay alone.
        if (!current_.runs.empty() && !current_.runs.back().picture && !current_.runs.back().note &&
            current_.runs.back().format == format && current_.runs.back().link == link) {
            current_.runs.back().text += text;
        } else {
            current_.runs.push_back(Run{std::move(text), format, link, std::nullopt, std::nullopt});
        }
    }

    // ---- structure

    void endParagraph(bool explicitEnd) {
        // Must come first, so that the last bytes still reach the paragraph that is about to be
        // taken away.
        flushBytes();
        Para p = std::move(current_);
        current_ = Para{};
        // A \par on an empty line gives an empty paragraph. An end that is only implied, by the
        // end of a note, a box or the document, gives none, unless a list marker is waiting.
        if (!explicitEnd && p.runs.empty() && !p.marker) return;
        p.props = top().para;
        // Fills in the numbering of a \pn group that has closed; a level in the paragraph's own
        // state comes first.
        if (pn_.pnLevel > 0 && p.props.pnLevel == 0) {
            p.props.pnLevel = pn_.pnLevel;
            p.props.pnBullet = pn_.pnBullet;
        }
        // The exchange stands on the left so that it always runs. After a \pagebb on that side it
        // would be passed over, and the pending break would fall on a later paragraph too.
        p.pageBreak = std::exchange(pendingPageBreak_, false) || p.props.pageBreakBefore;
        // Tested before the text boxes, so the text of a box inside a note goes to the note.
        if (!saved_.empty()) {
            if (p.runs.empty()) return;
            AttributedBuilder::Paragraph note = paragraph(p);
            // The same index is set as kNoteMark on the reference mark and ties the two together.
            note.format.setProperty(AttributedText::kNoteText, notes_.back());
            footnotes_.push_back(std::move(note));
            return;
        }
        if (!boxSaved_.empty()) {
            // Box paragraphs wait here until the paragraph the box is anchored in has ended, and
            // then follow it.
            if (!p.runs.empty()) boxes_.push_back(paragraph(p));
            return;
        }
        if (p.props.inTable) {
            cell_.paragraphs.push_back(paragraph(p));
            for (AttributedBuilder::Paragraph& box : boxes_) cell_.paragraphs.push_back(std::move(box));
            boxes_.clear();
            return;
        }
        // A paragraph outside any table ends the table before it. Flushing first keeps the two in
        // the order of the text.
        flushTable();
        blocks_.emplace_back(paragraph(p));
        for (AttributedBuilder::Paragraph& box : boxes_) blocks_.emplace_back(std::move(box));
        boxes_.clear();
    }

    void endCell(bool nested) {
        // A cell end inside a note or a text box only ends a paragraph, as the open row belongs to
        // the text outside.
        if (!saved_.empty() || !boxSaved_.empty()) return endParagraph(true);
        flushBytes();
        Para p = std::move(current_);
        current_ = Para{};
        p.props = top().para;
        // Set by hand, since \cell makes this a table paragraph even where \intbl is missing.
        p.props.inTable = true;
        // Added even when empty, so a finished cell has at least one paragraph.
        cell_.paragraphs.push_back(paragraph(p));
        // A nested cell only ends its paragraph; the outer cell stays open for the next one.
        if (nested) return;
        row_.push_back(std::move(cell_));
        cell_ = AttributedBuilder::Cell{};
    }

    void endRow() {
        flushBytes();
        // Text after the last \cell forms a cell of its own instead of being lost or running into
        // the next row.
        if (!current_.runs.empty() || !cell_.paragraphs.empty()) endCell(false);
        // Horizontal merges: a continuing cell widens the one before it; its text, if any,
        // joins that cell.
        std::vector<AttributedBuilder::Cell> merged;
        std::vector<std::pair<int, int>> edges;  // each merged cell's left and right boundary
        int left = 0;
        for (std::size_t i = 0; i < row_.size(); ++i) {
            // Definitions are matched to cells by position. They are kept after the row, so a row
            // without a \trowd of its own uses those of the row before.
            const CellDef def = i < rowDefs_.size() ? rowDefs_[i] : CellDef{};
            // Boundaries must rise from left to right. After one at 2000, a boundary at 1500 is
            // taken as 2001.
            const int right = def.right > left ? def.right : left + 1;
            // A continuing cell at the start of a row has none to join and stays a cell.
            if (def.mergeNext && !merged.empty()) {
                AttributedBuilder::Cell& into = merged.back();
                ++into.span;
                edges.back().second = right;
                for (AttributedBuilder::Paragraph& p : row_[i].paragraphs)
                    if (!p.runs.empty()) into.paragraphs.push_back(std::move(p));
            } else {
                merged.push_back(std::move(row_[i]));
                edges.emplace_back(left, right);
            }
            left = right;
        }
        row_.clear();
        // A row without cells adds nothing.
        if (merged.empty()) return;
        // A table holds no more cells than it lays out: beyond the bound it is refused before
        // it grows further.
        storedCells_ += static_cast<std::int64_t>(merged.size());
        if (storedCells_ > DocLimits::maxTableCells) throw DocIOError::tooLarge();
        // The rows and their edges are added together, as spanByGrid pairs them by index.
        table_.rows.push_back(std::move(merged));
        rowEdges_.push_back(std::move(edges));
    }

    // A cell as wide as several cells of other rows spans them: the spans follow the grid
    // of every row's boundaries (within a small tolerance of the writers' rounding).
    void spanByGrid() {
        std::vector<int> grid;
        for (const auto& row : rowEdges_)
            for (const auto& edge : row) grid.push_back(edge.second);
        std::sort(grid.begin(), grid.end());
        // Right edges within 20 twips of the last column kept count as the same column. Edges of
        // 2000 and 4000 in one row and 4010 in another give the columns 2000 and 4000, and the
        // cell from 0 to 4010 spans both.
        std::vector<int> columns;
        for (int x : grid)
            if (columns.empty() || x - columns.back() > 20) columns.push_back(x);
        for (std::size_t r = 0; r < table_.rows.size() && r < rowEdges_.size(); ++r) {
            for (std::size_t c = 0; c < table_.rows[r].size() && c < rowEdges_[r].size(); ++c) {
                const auto [from, to] = rowEdges_[r][c];
                // The boundaries past its left edge up to its right one.
                const auto first = std::upper_bound(columns.begin(), columns.end(), from + 20);
                const auto last = std::upper_bound(first, columns.end(), to + 20);
                const int span = static_cast<int>(last - first);
                // Never less than 1, and never less than the span that horizontal merging has
                // already given the cell.
                table_.rows[r][c].span = std::max({1, span, table_.rows[r][c].span});
            }
        }
    }

    // Called before each body paragraph outside a table, and does nothing when no table is open.
    // An unfinished cell and row are closed first, so a table cut short keeps its text.
    void flushTable() {
        if (!cell_.paragraphs.empty()) {
            row_.push_back(std::move(cell_));
            cell_ = AttributedBuilder::Cell{};
        }
        if (!row_.empty()) endRow();
        if (table_.rows.empty()) return;
        spanByGrid();
        // The edges and the cell count belong to one table; tableCells_ goes on counting across
        // the document.
        rowEdges_.clear();
        storedCells_ = 0;
        // As laid out, every row as wide as the widest: a row of a thousand boundaries over
        // rows of one wide cell is a grid of a thousand columns.
        std::int64_t widest = 0;
        for (const auto& row : table_.rows) {
            std::int64_t width = 0;
            for (const AttributedBuilder::Cell& cell : row) width += cell.span;
            widest = std::max(widest, width);
        }
        if (!DocLimits::admit(DocLimits::cells(static_cast<std::int64_t>(table_.rows.size()), widest), tableCells_))
            throw DocIOError::tooLarge();
        blocks_.emplace_back(std::move(table_));
        // A moved-from table has no guaranteed content, so the next one starts from a new object.
        table_ = AttributedBuilder::Table{};
    }

    // ---- the document

    QString familyOf(int font) const {
        // An unknown number falls back to the default font, and without that to an empty name, for
        // which no family is set.
        auto it = fonts_.find(font);
        if (it == fonts_.end()) it = fonts_.find(defaultFont_);
        return it == fonts_.end() ? QString() : it->second.name;
    }

    QColor colour(int index) const {
        // Index 0 stands for the automatic colour, so it gives an invalid colour even if the table
        // has a value there.
        if (index <= 0 || index >= static_cast<int>(colours_.size())) return {};
        return colours_[static_cast<std::size_t>(index)];
    }

    // Formats repeat across a document; each distinct one is built once.
    QTextCharFormat charFormat(const Run& run) const {
        for (const auto& [state, link, format] : formats_)
            if (state == run.format && link == run.link) return format;
        QTextCharFormat made = makeCharFormat(run);
        // The search is linear, so the list stops at 64 entries; formats beyond that are built
        // anew for each run.
        if (formats_.size() < 64) formats_.emplace_back(run.format, run.link, made);
        return made;
    }

    // May depend on nothing but the run's format and link, for those two are the key under which
    // charFormat reuses the result.
    QTextCharFormat makeCharFormat(const Run& run) const {
        QTextCharFormat f;
        const QString family = familyOf(run.format.font);
        if (!family.isEmpty()) f.setFontFamilies({family});
        f.setFontPointSize(run.format.halfPoints / 2.0);
        const bool doubleByte = run.format.doubleByte;
        // For double-byte text the associated weight adds to the plain one: either of them makes
        // it bold. The slant below works the same way.
        if (run.format.bold || (doubleByte && run.format.assocBold)) f.setFontWeight(QFont::Bold);
        if (run.format.italic || (doubleByte && run.format.assocItalic)) f.setFontItalic(true);
        if (run.format.underline) f.setFontUnderline(true);
        if (run.format.strike) f.setFontStrikeOut(true);
        if (const QColor c = colour(run.format.foreground); c.isValid()) f.setForeground(c);
        if (const QColor c =
                run.format.highlight ? highlightColour(run.format.highlight) : colour(run.format.background);
            c.isValid())
            f.setBackground(c);
        if (run.link) {
            f.setAnchor(true);
            f.setAnchorHref(*run.link);
        }
        return f;
    }

    // The number format of the paragraph's list level (23 a bullet, 255 no number), when the
    // list table has it.
    std::optional<int> levelFormat(const ParaState& props) const {
        // \ls leads to an override, the override to a list id, and the id to the list whose levels
        // are read. A break anywhere in that chain gives no format.
        const auto over = overrides_.find(props.ls);
        const int listId = over == overrides_.end() ? -1 : over->second;
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            if (listId_[i] != listId) continue;
            const auto& levels = lists_[i];
            const auto level = static_cast<std::size_t>(props.ilvl);
            if (level < levels.size()) return levels[level].nfc;
            return std::nullopt;
        }
        return std::nullopt;
    }

    bool bulletList(const ParaState& props) const {
        if (props.pnLevel > 0) return props.pnBullet;
        // A level whose format is unknown compares unequal to 23 and counts as numbered.
        return levelFormat(props) == 23;
    }

    // A heading in a list whose level shows no number is a heading, not a list item: the
    // outline list that every heading style of a LibreOffice document carries.
    bool listed(const ParaState& props, bool heading) const {
        // Numbering by \pn is decided first and needs no entry in the list table.
        if (props.pnLevel > 0) return true;
        if (props.ls <= 0) return false;
        return !(heading && levelFormat(props) == 255);
    }

    QTextBlockFormat blockFormat(const Para& p) const {
        QTextBlockFormat f;
        f.setAlignment(p.props.alignment);
        // Twips to points: 720 gives 36.
        f.setLeftMargin(formatLength(p.props.left / 20.0));
        f.setRightMargin(formatLength(p.props.right / 20.0));
        f.setTextIndent(formatLength(p.props.firstLine / 20.0));
        f.setTopMargin(formatLength(p.props.before / 20.0));
        f.setBottomMargin(formatLength(p.props.after / 20.0));
        // The paragraph's own level comes first, then that of its style.
        int outline = p.props.outline;
        if (outline < 0)
            if (const auto it = styles_.find(p.props.style); it != styles_.end()) outline = it->second.outline;
        // Levels 0 to 8 become headings 1 to 9; anything above is body text, and so is text in a
        // table.
        const bool heading = outline >= 0 && outline <= 8 && !p.props.inTable;
        if (heading) f.setHeadingLevel(outline + 1);
        if (listed(p.props, heading) && !p.props.inTable) {
            // \pnlvl counts from 1 and \ilvl from 0, while the stored property counts from 1. So
            // \pnlvl2 and \ilvl1 both give 2.
            const int level = p.props.pnLevel > 0 ? std::clamp(p.props.pnLevel - 1, 0, 8) : p.props.ilvl;
            f.setProperty(AttributedText::kListLevel, level + 1);
            const bool bullet = bulletList(p.props);
            // Bullets take turns by depth, a disc on the first level and a circle on the second.
            // Numbered levels are marked decimal whatever format the list names.
            f.setProperty(AttributedText::kListMarkerFormat,
                          QString::fromLatin1(!bullet          ? AttributedText::kMarkerDecimal
                                              : level % 2 == 0 ? AttributedText::kMarkerDisc
                                                               : AttributedText::kMarkerCircle));
        }
        if (p.pageBreak) f.setProperty(AttributedText::kPageBreak, true);
        return f;
    }

    // A finished paragraph as the builder takes it; a list paragraph's marker goes first.
    AttributedBuilder::Paragraph paragraph(const Para& p) const {
        AttributedBuilder::Paragraph out;
        // Made first, because the heading level in it helps decide whether the marker is used.
        out.format = blockFormat(p);
        if (p.marker && listed(p.props, out.format.headingLevel() > 0) && !p.props.inTable) {
            QString marker = *p.marker;
            // The marker ends up between two tabs: "1." becomes tab, "1.", tab. Tabs the writer
            // already put there are not doubled.
            if (!marker.startsWith(u'\t')) marker.prepend(u'\t');
            if (!marker.endsWith(u'\t')) marker += u'\t';
            AttributedBuilder::append(out,
                                      {marker, p.runs.empty() ? QTextCharFormat() : charFormat(p.runs.front()), {}});
        }
        for (const Run& run : p.runs) {
            // A copy, so the changes for a note mark below do not reach the stored format.
            QTextCharFormat format = charFormat(run);
            if (run.note) {
                format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                format.setProperty(AttributedText::kNoteMark, *run.note);
            }
            AttributedBuilder::append(out, {run.text, format, run.picture});
        }
        return out;
    }

    std::unique_ptr<QTextDocument> build() const {
        QFont base;
        if (const QString family = familyOf(defaultFont_); !family.isEmpty()) base.setFamilies({family});
        // Matches the 24 half-points a CharState starts with.
        base.setPointSizeF(12);
        return AttributedBuilder::build(blocks_, base);
    }

    const QByteArray& in_;
    const Options& options_;
    // The next byte to read; the reading functions move it past what they take.
    qsizetype pos_ = 0;
    std::vector<Group> stack_;
    bool ignorable_ = false;
    int skipCount_ = 0;
    // Text not yet decoded, all of it in the font of the top group.
    QByteArray bytes_;

    int codePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    // -1 between font entries; bytes that arrive then are dropped.
    int currentFont_ = -1;
    QString unicodeName_;
    std::vector<QColor> colours_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colourSet_ = false;
    std::map<int, StyleEntry> styles_;
    StyleEntry style_;
    // The levels of each list, with the list's id at the same position in listId_.
    std::vector<std::vector<ListLevel>> lists_;
    std::vector<int> listId_;
    // From the \ls number to a list id.
    std::map<int, int> overrides_;
    int overrideList_ = 0;
    ParaState pn_;

    std::vector<Field> fields_;
    QByteArray pictData_;
    int halfByte_ = -1;
    bool shapePicture_ = false;
    QByteArray listTextBytes_;
    QString listText_;
    int markerFont_ = -1;
    QByteArray nextGraphicName_;
    DocumentPictures pictures_;     // of the whole text
    std::int64_t storedCells_ = 0;  // of the table being read
    std::int64_t tableCells_ = 0;   // of every table so far, as laid out
    // Numbers the keys, "pict:1", "pict:2" and so on, so that no two embedded pictures share one.
    int inlinePictures_ = 0;
    bool dropPlaceholder_ = false;

    // The paragraph being read, whether of the body, a note or a text box; the outer ones wait in
    // saved_ and boxSaved_.
    Para current_;
    std::vector<Para> saved_;
    // The paragraph a text box interrupted, and the text boxes' paragraphs waiting for the end
    // of the paragraph they are anchored in.
    std::vector<Para> boxSaved_;
    std::vector<AttributedBuilder::Paragraph> boxes_;
    std::vector<AttributedBuilder::Paragraph> footnotes_;
    int footnoteCount_ = 0;
    // The index of each note being read, innermost last, beside saved_; the note whose \chftn
    // the body has just had, or -1.
    std::vector<int> notes_;
    int markedNote_ = -1;
    bool pendingPageBreak_ = false;
    // Mutable because charFormat is const and fills it as a cache.
    mutable std::vector<std::tuple<CharState, std::optional<QString>, QTextCharFormat>> formats_;
    std::vector<CellDef> rowDefs_;
    // Left and right boundaries of each cell, row by row beside table_.rows.
    std::vector<std::vector<std::pair<int, int>>> rowEdges_;
    CellDef pendingDef_;
    // Paragraphs gather in the cell, cells in row_, rows in table_, and a finished table moves to
    // blocks_.
    AttributedBuilder::Cell cell_;
    std::vector<AttributedBuilder::Cell> row_;
    AttributedBuilder::Table table_;
    std::vector<AttributedBuilder::Block> blocks_;
};

}  // namespace

// The parser lives only for this call, so its references to both arguments stay valid. Errors
// leave as DocIOError, and no partial document is returned.
std::unique_ptr<QTextDocument> attributed(const QByteArray& rtf, const Options& options) {
    return Parser(rtf, options).run();
}

}  // namespace zelk::RTFReader
