#include "ZelkOffice/Docx/DocxReader.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/DocumentPictures.h"
#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Docx/Internal/DocxNumbering.h"
#include "ZelkOffice/Docx/Internal/DocxParts.h"
#include "ZelkOffice/Docx/DocxProperties.h"
#include "ZelkOffice/Docx/Internal/DocxStyles.h"
#include "ZelkOffice/Docx/Internal/DocxTheme.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/PartTally.h"
#include "ZelkOffice/Package/OOXMLValue.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/Internal/OfficeFile.h"
#include "ZelkOffice/Package/OfficeImage.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/XNode.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>
#include <variant>

namespace zelk::DocxReader {

namespace {

using DocxXml::attr;
using DocxXml::isNamed;
using DocxXml::kid;
using DocxXml::localName;

constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }

constexpr double emuPerPoint = 12700;
constexpr double maxPictureSide = 100000;  // points
constexpr int maxHeadingLevel = 6;
constexpr long long maxColumnSpan = 63;
constexpr double maxParagraphSpace = 1584;  // points, Word's largest space and line height
constexpr double maxLineMultiple = 132;

// What a paragraph yields before it becomes blocks: runs, page breaks and pictures in
// document order, and the text boxes it anchors.
using Piece = std::variant<DocRun, DocBlock::PageBreak, DocImage>;
// A text box's content (a w:txbxContent element) and the box its shape draws, when it draws one.
struct TextBox {
    const XNode* content = nullptr;
    std::optional<DocTextBox> box;
};
struct ParagraphContent {
    std::vector<Piece> pieces;
    std::vector<TextBox> textBoxes;
};

// Where block-level content goes: the document body, or the paragraphs of one table cell.
struct Sink {
    std::vector<DocBlock>* blocks = nullptr;
    std::vector<DocParagraph>* cell = nullptr;
};

// What a paragraph style says about structure.
struct StyleRole {
    std::optional<std::int64_t> headingLevel;  // from a "heading N" name
    bool title = false;
    bool quote = false;
    bool code = false;

    bool any() const { return headingLevel || title || quote || code; }
};

// The outermost elements with the local name below `node` (not looking inside a match).
void outermost(const XNode& node, QLatin1StringView local, std::vector<const XNode*>& out) {
    for (const XNode& child : node.children) {
        if (isNamed(child, local)) {
            out.push_back(&child);
        } else {
            outermost(child, local, out);
        }
    }
}

// The first element with the local name below `node`, not looking inside `skip` elements.
const XNode* firstOutside(const XNode& node, QLatin1StringView local, QLatin1StringView skip) {
    for (const XNode& child : node.children) {
        if (isNamed(child, local)) return &child;
        if (isNamed(child, skip)) continue;
        if (const XNode* found = firstOutside(child, local, skip)) return found;
    }
    return nullptr;
}

// The branch of an mc:AlternateContent that is read: the first Choice, else the Fallback.
const XNode* alternateBranch(const XNode& alternate) {
    if (const XNode* choice = kid(&alternate, L("Choice"))) return choice;
    return kid(&alternate, L("Fallback"));
}

DocAlignment alignment(const std::optional<QString>& jc) {
    if (!jc) return DocAlignment::left;
    if (*jc == L("center")) return DocAlignment::center;
    if (*jc == L("right") || *jc == L("end")) return DocAlignment::right;
    static const QSet<QString> justified = {
        QStringLiteral("both"),       QStringLiteral("distribute"),    QStringLiteral("thaiDistribute"),
        QStringLiteral("lowKashida"), QStringLiteral("mediumKashida"), QStringLiteral("highKashida"),
    };
    return justified.contains(*jc) ? DocAlignment::justify : DocAlignment::left;
}

StyleRole roleOfName(const QString& name) {
    QString key = name.toLower();
    key.remove(QLatin1Char(' '));
    StyleRole role;
    if (key == L("title") || key == QStringLiteral("表題")) {
        role.title = true;
        return role;
    }
    if (key == L("quote") || key == L("intensequote")) {
        role.quote = true;
        return role;
    }
    if (key == L("sourcecode") || key == L("htmlpreformatted")) {
        role.code = true;
        return role;
    }
    for (const QString& prefix : {QStringLiteral("heading"), QStringLiteral("見出し")}) {
        if (!key.startsWith(prefix)) continue;
        bool ok = false;
        const int level = key.mid(prefix.size()).toInt(&ok);
        if (ok && level >= 1 && level <= 9) role.headingLevel = std::min(level, maxHeadingLevel);
    }
    return role;
}

std::optional<QString> nonEmpty(std::optional<QString> text) {
    if (text && text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

// What the parts of a Word document are counted by.
PartTally::Names wordNames() { return {QStringLiteral("w:p"), QStringLiteral("w:t"), QStringLiteral("w:tc")}; }

class DocxParser {
public:
    DocxParser(const ZipReader& zip, QString mainPart, DocLimits::Tally& tally)
        : zip_(zip), mainPart_(std::move(mainPart)), tally_(tally) {}

    DocModel read(const XNode& body) {
        loadRels();
        loadTheme();
        loadStyles();
        loadNumbering();
        loadNotes();

        const auto [normalP, normalR] = resolved(std::nullopt);
        bodySize_ = normalR.size.value_or(defaultRunSize);
        bodyFont_ = nonEmpty(theme_.fontName(normalR, false));
        if (!bodyFont_) bodyFont_ = nonEmpty(theme_.fontName(normalR, true));

        std::vector<const XNode*> sections;
        collectSections(body, sections);
        if (const XNode* final = kid(&body, L("sectPr"))) sections.push_back(final);
        for (size_t i = 0; i + 1 < sections.size(); ++i) {
            const std::optional<QString> type = attr(kid(sections[i + 1], L("type")), L("val"));
            if (type != QStringLiteral("continuous") && type != QStringLiteral("nextColumn")) {
                pageAfter_.insert(sections[i]);
            }
        }

        if (!sections.empty()) {
            const Size page = pageSize(*sections.front()).value_or(DocModel::a4);
            const DocInsets margins = pageMargins(*sections.front()).value_or(DocInsets{72, 72, 72, 72});
            textLeft_ = margins.left;
            textWidth_ = std::max(page.width - margins.left - margins.right, 0.0);
        }

        DocModel model;
        Sink sink{&model.blocks, nullptr};
        for (const XNode& child : body.children) block(child, sink);

        model.notes = std::move(notes_);
        model.pageTexts = pageTexts(sections);
        model.title = OPC::coreTitle(zip_);
        if (!model.title) model.title = bodyTitle_;
        if (!sections.empty()) {
            model.pageSize = pageSize(*sections.front());
            model.pageMargins = pageMargins(*sections.front());
        }
        model.bodyFontSize = bodySize_;
        model.bodyFontName = bodyFont_;
        return model;
    }

private:
    // ---- auxiliary parts: every failure leaves the tables at their defaults

    QString besideMain(const char* name) const { return DocxParts::beside(mainPart_, QString::fromLatin1(name)); }

    std::optional<XNode> loadPart(const QString& path) const {
        const std::optional<ZipEntry> entry = zip_.entry(path);
        if (!entry) return std::nullopt;
        try {
            return XNode::parse(zip_, *entry, path, tallied(path));
        } catch (const OfficeError&) {
            // A part that unfolds beyond the document's bounds refuses the document.
            if (beyondBounds(tally_)) throw;
            return std::nullopt;
        }
    }

    void loadRels() {
        try {
            relationships_ = OPC::relationships(zip_, mainPart_);
        } catch (const OfficeError&) {
            relationships_.clear();
        }
        for (const OPCRelationship& rel : relationships_) {
            if (rel.external) {
                linkTargets_.insert(rel.id, rel.target);
            } else {
                rels_.insert(rel.id, rel.target);
            }
        }
    }

    void loadTheme() {
        for (const OPCRelationship& rel : relationships_) {
            if (!rel.type.endsWith(L("/theme"))) continue;
            if (const std::optional<XNode> root = loadPart(rel.target)) theme_ = DocxThemeFonts::parse(*root);
            return;
        }
    }

    void loadStyles() {
        if (const std::optional<XNode> root = loadPart(besideMain("styles.xml"))) styles_ = DocxStyles::parse(*root);
    }

    void loadNumbering() {
        if (const std::optional<XNode> root = loadPart(besideMain("numbering.xml"))) {
            numbering_ = DocxNumbering::parse(*root);
        }
    }

    // The footnotes and endnotes parts, by note id; the separators Word keeps there are no notes.
    void loadNotes() {
        const auto load = [&](const char* type, NotesPart& part, QHash<QString, const XNode*>& byId) {
            for (const OPCRelationship& rel : relationships_) {
                if (rel.external || !rel.type.endsWith(QLatin1StringView(type))) continue;
                part.root = loadPart(rel.target);
                if (!part.root) return;
                // The notes' links and pictures are relationships of the notes part.
                try {
                    for (const OPCRelationship& own : OPC::relationships(zip_, rel.target)) {
                        if (own.external) {
                            part.linkTargets.insert(own.id, own.target);
                        } else {
                            part.rels.insert(own.id, own.target);
                        }
                    }
                } catch (const OfficeError&) {}
                for (const XNode& note : part.root->children) {
                    const std::optional<QString> kind = attr(&note, L("type"));
                    if (kind && *kind != L("normal")) continue;
                    if (const std::optional<QString> id = attr(&note, L("id"))) byId.insert(id->trimmed(), &note);
                }
                return;
            }
        };
        load("/footnotes", footnotesPart_, footnotes_);
        load("/endnotes", endnotesPart_, endnotes_);
    }

    // The index of the note a reference names, its paragraphs read on first use; none for an
    // unknown note or a reference inside a note.
    std::optional<std::int64_t> noteFor(bool endnote, const std::optional<QString>& id) {
        if (!id || readingNote_) return std::nullopt;
        const QString key = (endnote ? QStringLiteral("e") : QStringLiteral("f")) + id->trimmed();
        if (const auto known = noteIndex_.constFind(key); known != noteIndex_.constEnd()) return *known;
        const QHash<QString, const XNode*>& notes = endnote ? endnotes_ : footnotes_;
        const auto found = notes.constFind(id->trimmed());
        if (found == notes.constEnd()) return std::nullopt;
        const auto index = static_cast<std::int64_t>(notes_.size());
        noteIndex_.insert(key, index);
        notes_.emplace_back();

        std::vector<DocParagraph> paragraphs;
        NotesPart& part = endnote ? endnotesPart_ : footnotesPart_;
        readingNote_ = true;
        std::swap(rels_, part.rels);
        std::swap(linkTargets_, part.linkTargets);
        Sink sink{nullptr, &paragraphs};
        for (const XNode& child : (*found)->children) block(child, sink);
        std::swap(rels_, part.rels);
        std::swap(linkTargets_, part.linkTargets);
        readingNote_ = false;
        // The blank Word writes between the note's own mark and its text.
        if (!paragraphs.empty() && !paragraphs.front().runs.empty()) {
            DocRun& first = paragraphs.front().runs.front();
            qsizetype blanks = 0;
            while (blanks < first.text.size() && first.text[blanks].isSpace()) ++blanks;
            first.text.remove(0, blanks);
            paragraphs.front() = paragraphs.front().normalized();
        }
        notes_[static_cast<std::size_t>(index)].paragraphs = std::move(paragraphs);
        return index;
    }

    // ---- headers and footers

    // The headers and footers of each section: a section without its own of a kind keeps the
    // previous section's, as Word shows them; none at all when no section has any.
    std::vector<DocPageTexts> pageTexts(const std::vector<const XNode*>& sections) {
        bool evenApart = false;
        if (const std::optional<XNode> settings = loadPart(besideMain("settings.xml"))) {
            evenApart = DocxXml::onOff(kid(&*settings, L("evenAndOddHeaders"))).value_or(false);
        }
        enum : std::size_t { kDefault, kFirst, kEven };
        std::array<std::optional<std::vector<DocParagraph>>, 3> headers, footers;
        std::vector<DocPageTexts> out;
        bool any = false;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            for (const XNode& ref : sections[i]->children) {
                const QStringView name = localName(ref.tag);
                const bool header = name == L("headerReference");
                if (!header && name != L("footerReference")) continue;
                const std::optional<QString> type = attr(&ref, L("type"));
                const std::size_t kind = type == QStringLiteral("first") ? kFirst
                                 : type == QStringLiteral("even") ? kEven
                                                                  : kDefault;
                (header ? headers : footers)[kind] = pageText(attr(&ref, L("id")));
                any = true;
            }
            DocPageTexts texts;
            texts.header = headers[kDefault].value_or(std::vector<DocParagraph>{});
            texts.footer = footers[kDefault].value_or(std::vector<DocParagraph>{});
            if (DocxXml::onOff(kid(sections[i], L("titlePg"))).value_or(false)) {
                texts.firstHeader = headers[kFirst].value_or(std::vector<DocParagraph>{});
                texts.firstFooter = footers[kFirst].value_or(std::vector<DocParagraph>{});
            }
            if (evenApart) {
                texts.evenHeader = headers[kEven].value_or(std::vector<DocParagraph>{});
                texts.evenFooter = footers[kEven].value_or(std::vector<DocParagraph>{});
            }
            if (i > 0) texts.firstBlock = sectionEnds_.value(sections[i - 1], out.back().firstBlock);
            out.push_back(std::move(texts));
        }
        if (!any) return {};
        return out;
    }

    // The paragraphs of one header or footer part, read once however many sections name it;
    // its page-number and page-count fields stand as the page tokens of DocPageTexts.
    std::vector<DocParagraph> pageText(const std::optional<QString>& id) {
        if (!id) return {};
        const auto target = rels_.constFind(id->trimmed());
        if (target == rels_.constEnd()) return {};
        const QString path = *target;
        if (const auto known = pageTextParts_.constFind(path); known != pageTextParts_.constEnd()) return *known;
        pageTextParts_.insert(path, {});
        const std::optional<XNode> root = loadPart(path);
        if (!root) return {};
        NotesPart part;
        try {
            for (const OPCRelationship& own : OPC::relationships(zip_, path)) {
                (own.external ? part.linkTargets : part.rels).insert(own.id, own.target);
            }
        } catch (const OfficeError&) {}
        std::vector<DocParagraph> paragraphs;
        readingNote_ = true;
        readingPageText_ = true;
        fields_.clear();
        std::swap(rels_, part.rels);
        std::swap(linkTargets_, part.linkTargets);
        Sink sink{nullptr, &paragraphs};
        for (const XNode& child : root->children) block(child, sink);
        std::swap(rels_, part.rels);
        std::swap(linkTargets_, part.linkTargets);
        fields_.clear();
        readingPageText_ = false;
        readingNote_ = false;
        pageTextParts_.insert(path, paragraphs);
        return paragraphs;
    }

    // The token a field of this instruction stands as in a header or footer, if any.
    static std::optional<QChar> pageToken(const QString& instruction) {
        const QString name = instruction.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        if (name == L("PAGE")) return DocPageTexts::kPageNumber;
        if (name == L("NUMPAGES") || name == L("SECTIONPAGES")) return DocPageTexts::kPageCount;
        return std::nullopt;
    }

    // A field being read in a header or footer: its instruction, whether its stored result is
    // being read, and whether a token stands for that result.
    struct Field {
        QString instruction;
        bool inResult = false;
        bool token = false;
    };

    bool inTokenResult() const {
        return std::any_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.inResult && f.token; });
    }

    // ---- sections

    // The section properties of body paragraphs, in document order.
    void collectSections(const XNode& container, std::vector<const XNode*>& out) const {
        for (const XNode& child : container.children) {
            const QStringView name = localName(child.tag);
            if (name == L("p")) {
                if (const XNode* sectPr = kid(kid(&child, L("pPr")), L("sectPr"))) out.push_back(sectPr);
            } else if (name == L("sdt")) {
                if (const XNode* content = kid(&child, L("sdtContent"))) collectSections(*content, out);
            } else if (name == L("customXml")) {
                collectSections(child, out);
            }
        }
    }

    static std::optional<Size> pageSize(const XNode& sectPr) {
        const XNode* pgSz = kid(&sectPr, L("pgSz"));
        const std::optional<double> w = DocxXml::twips(attr(pgSz, L("w")));
        const std::optional<double> h = DocxXml::twips(attr(pgSz, L("h")));
        if (!w || !h || *w <= 50 || *h <= 50) return std::nullopt;
        return Size{*w, *h};
    }

    // The page margins of a section: the top and the bottom as distances whatever their sign,
    // the sides as written; a side that is missing or unreadable is an inch.
    static std::optional<DocInsets> pageMargins(const XNode& sectPr) {
        const XNode* pgMar = kid(&sectPr, L("pgMar"));
        if (!pgMar) return std::nullopt;
        const auto side = [&](const char* name, const char* alternative) {
            std::optional<double> value = DocxXml::twips(attr(pgMar, L(name)));
            if (!value && alternative) value = DocxXml::twips(attr(pgMar, L(alternative)));
            return value.value_or(72.0);
        };
        return DocInsets{std::abs(side("top", nullptr)), side("left", "start"), std::abs(side("bottom", nullptr)),
                         side("right", "end")};
    }

    // A paragraph's spacing: points before and after (automatic spacing is 14 points, a space
    // in lines counts a line as 12 points and wins over one in points), and its line rule with
    // the line height as a multiple of single lines or in points.
    static DocSpacing spacing(const PProps& props) {
        const auto space = [](std::optional<bool> automatic, std::optional<double> lines,
                              std::optional<double> points) {
            double value = 0;
            if (automatic.value_or(false)) {
                value = 14;
            } else if (lines) {
                value = *lines * 12;
            } else if (points) {
                value = *points;
            }
            return std::isfinite(value) ? std::clamp(value, 0.0, maxParagraphSpace) : 0.0;
        };
        DocSpacing out;
        // Word keeps widows and orphans off the page unless the paragraph or its style turns
        // that off.
        out.widowControl = props.widowControl.value_or(true);
        out.keepWithNext = props.keepNext.value_or(false);
        out.keepTogether = props.keepLines.value_or(false);
        out.before = space(props.beforeAuto, props.beforeLines, props.before);
        out.after = space(props.afterAuto, props.afterLines, props.after);
        const QString rule = props.lineRule.value_or(QStringLiteral("auto"));
        const std::optional<double> line = props.line;
        if (line && std::isfinite(*line) && *line > 0) {
            if (rule == L("exact") || rule == L("atLeast")) {
                out.lineRule = rule == L("exact") ? DocSpacing::LineRule::exact : DocSpacing::LineRule::atLeast;
                out.line = std::clamp(*line / 20.0, 1.0, maxParagraphSpace);
            } else {
                out.line = std::clamp(*line / 240.0, 0.06, maxLineMultiple);
            }
        }
        return out;
    }

    // Word leaves out the space between two neighbouring paragraphs of one style on the side of
    // each that asks for it (w:contextualSpacing). `here` is the paragraph just placed, at
    // `index` of its container.
    void spaceContextually(const void* container, std::size_t index, DocParagraph* here, DocParagraph* previous,
                           const QString& style, bool contextual) {
        if (here && here->spacing && previous && previous->spacing && lastPlaced_.container == container &&
            lastPlaced_.index + 1 == index && lastPlaced_.style == style) {
            if (contextual) here->spacing->before = 0;
            if (lastPlaced_.contextual) previous->spacing->after = 0;
        }
        lastPlaced_ = {container, index, style, contextual};
    }

    static DocParagraph* paragraphOf(DocBlock& block) {
        if (auto* p = block.as<DocBlock::Paragraph>()) return &p->paragraph;
        if (auto* h = block.as<DocBlock::Heading>()) return &h->paragraph;
        if (auto* q = block.as<DocBlock::Quote>()) return &q->paragraph;
        if (auto* item = block.as<DocListItem>()) return &item->paragraph;
        return nullptr;
    }

    // ---- styles

    std::pair<PProps, RProps> resolved(const std::optional<QString>& styleId) {
        const QString key = styleId ? QStringLiteral("s:") + *styleId : QStringLiteral("n");
        const auto it = resolvedCache_.constFind(key);
        if (it != resolvedCache_.constEnd()) return *it;
        return *resolvedCache_.insert(key, styles_.resolvedP(styleId));
    }

    StyleRole role(const std::optional<QString>& styleId) {
        if (!styleId) return {};
        const auto it = roleCache_.constFind(*styleId);
        if (it != roleCache_.constEnd()) return *it;
        StyleRole found;
        const std::vector<QString> chain = styles_.styleChain(styleId);
        for (auto id = chain.rbegin(); id != chain.rend(); ++id) {
            const DocxStyle* style = styles_.find(*id);
            StyleRole candidate = roleOfName(style->name);
            if (!candidate.any()) candidate = roleOfName(*id);
            if (candidate.any()) {
                found = candidate;
                break;
            }
        }
        return *roleCache_.insert(*styleId, found);
    }

    // ---- blocks

    void block(const XNode& element, Sink sink) {
        const QStringView name = localName(element.tag);
        if (name == L("p")) {
            paragraph(element, sink);
        } else if (name == L("tbl")) {
            if (sink.blocks) {
                table(element, *sink.blocks);
            } else {
                flattenTable(element, sink);
            }
        } else if (name == L("sdt")) {
            if (const XNode* content = kid(&element, L("sdtContent"))) {
                for (const XNode& child : content->children) block(child, sink);
            }
        } else if (name == L("customXml")) {
            for (const XNode& child : element.children) block(child, sink);
        }
        // Section properties, bookmarks, permission and comment ranges, proofing marks and
        // everything else at block level carry no text of their own.
    }

    static bool endsWithPageBreak(const std::vector<DocBlock>& blocks) {
        return !blocks.empty() && blocks.back().kind() == DocBlock::Kind::pageBreak;
    }

    static void pageBreak(std::vector<DocBlock>& blocks) {
        if (!blocks.empty() && !endsWithPageBreak(blocks)) blocks.push_back(DocBlock::pageBreak());
    }

    void paragraph(const XNode& p, Sink sink) {
        // Only a code paragraph keeps the code block open for the paragraph after it.
        std::vector<DocBlock>* const openCode = std::exchange(openCode_, nullptr);
        const XNode* pPr = kid(&p, L("pPr"));
        const PProps direct = DocxProperties::pprops(pPr);
        std::pair<PProps, RProps> resolvedProps = resolved(direct.styleId);
        PProps& props = resolvedProps.first;
        const RProps& runBase = resolvedProps.second;
        const QString spacingStyle = direct.styleId.value_or(styles_.defaultParagraphStyle.value_or(QString()));
        if (sink.cell && cellSpacing_ && spacingStyle == styles_.defaultParagraphStyle.value_or(QString())) {
            // In a cell, the table style's spacing wins over that of the default paragraph style.
            props.apply(*cellSpacing_);
        }

        const std::optional<QString> numId = direct.numId ? direct.numId : props.numId;
        const int level = static_cast<int>(std::clamp<long long>(direct.ilvl.value_or(props.ilvl.value_or(0)), 0, 8));
        const DocxNumberingLevel* record = nullptr;
        if (numId && *numId != L("0")) record = numbering_.level(*numId, level);
        if (record) props.apply(record->p);
        props.apply(direct);
        const std::optional<std::int64_t> number =
            record ? std::optional(counters_.count(numbering_, *numId, level, *record)) : std::nullopt;

        ParagraphContent content;
        for (const XNode& child : p.children) inlineContent(child, runBase, std::nullopt, content);

        const DocAlignment align = alignment(props.jc);
        if (sink.cell) {
            DocParagraph paragraph({}, align, indent(props, runBase));
            paragraph.spacing = spacing(props);
            paragraph.tabs = tabStops(props);
            for (Piece& piece : content.pieces) {
                if (DocRun* run = std::get_if<DocRun>(&piece)) {
                    paragraph.runs.push_back(std::move(*run));
                } else if (DocImage* picture = std::get_if<DocImage>(&piece)) {
                    // A cell's, a header's or a footer's pictures (a logo) are drawn with it.
                    paragraph.pictures.push_back(std::move(*picture));
                }
            }
            paragraph = paragraph.normalized();
            if (!paragraph.isEmpty() || !paragraph.pictures.empty()) {
                std::vector<DocParagraph>& cell = *sink.cell;
                cell.push_back(std::move(paragraph));
                spaceContextually(&cell, cell.size() - 1, &cell.back(), cell.size() > 1 ? &cell[cell.size() - 2] : nullptr,
                                  spacingStyle, props.contextual.value_or(false));
            }
            for (const TextBox& box : content.textBoxes) textBox(box, sink);
            return;
        }

        std::vector<DocBlock>& blocks = *sink.blocks;
        if (props.pageBreakBefore.value_or(false)) pageBreak(blocks);

        // The paragraph's structure: heading, list item or plain paragraph.
        const std::optional<QString> styleId = direct.styleId ? direct.styleId : styles_.defaultParagraphStyle;
        const StyleRole styleRole = role(styleId);
        std::optional<std::int64_t> headingLevel;
        if (props.outlineLevel) {
            if (*props.outlineLevel >= 0 && *props.outlineLevel <= 8) {
                headingLevel = std::min<std::int64_t>(*props.outlineLevel + 1, maxHeadingLevel);
            }
        } else {
            headingLevel = styleRole.headingLevel;
        }
        if (styleRole.title) headingLevel = 1;
        const bool listItem = !headingLevel && record && record->fmt != L("none");
        const bool quote = !headingLevel && !listItem && styleRole.quote;
        const auto finish = [&] {
            for (const TextBox& box : content.textBoxes) textBox(box, sink);
            if (const XNode* sectPr = kid(pPr, L("sectPr")); sectPr && pageAfter_.contains(sectPr)) {
                openCode_ = nullptr;
                pageBreak(blocks);
            }
            if (const XNode* sectPr = kid(pPr, L("sectPr"))) sectionEnds_.insert(sectPr, blocks.size());
        };
        if (!headingLevel && !listItem && styleRole.code) {
            codeLines(content.pieces, blocks, openCode == &blocks);
            finish();
            return;
        }
        if (!headingLevel && !listItem && !quote && isRule(props, content)) {
            blocks.push_back(DocBlock::horizontalRule());
            finish();
            return;
        }
        // The indents of list items and quotes belong to their styles, not to the text.
        const double leftIndent = listItem || quote ? 0 : indent(props, runBase);

        bool structured = false;
        std::vector<DocRun> runs;
        const DocSpacing paragraphSpacing = spacing(props);
        const std::optional<DocTextBox> frame = framed(pPr);
        const auto flush = [&] {
            DocParagraph paragraph = DocParagraph(std::move(runs), align, leftIndent).normalized();
            runs.clear();
            if (paragraph.isEmpty()) return;
            paragraph.spacing = paragraphSpacing;
            paragraph.tabs = tabStops(props);
            paragraph.box = frame;
            const auto placed = [&] {
                DocParagraph* previous = blocks.size() > 1 ? paragraphOf(blocks[blocks.size() - 2]) : nullptr;
                spaceContextually(&blocks, blocks.size() - 1, paragraphOf(blocks.back()), previous, spacingStyle,
                                  props.contextual.value_or(false));
            };
            if (structured) {
                blocks.push_back(DocBlock::paragraph(std::move(paragraph)));
                placed();
                return;
            }
            structured = true;
            if (styleRole.title && !bodyTitle_) {
                const QString text = paragraph.plainText().trimmed();
                if (!text.isEmpty()) bodyTitle_ = text;
            }
            if (headingLevel) {
                blocks.push_back(DocBlock::heading(*headingLevel, std::move(paragraph)));
            } else if (quote) {
                blocks.push_back(DocBlock::quote(std::move(paragraph)));
            } else if (listItem) {
                const bool ordered = record->fmt != L("bullet");
                blocks.push_back(DocBlock::listItem(
                    DocListItem{ordered, level, ordered ? number : std::nullopt, std::move(paragraph)}));
            } else {
                blocks.push_back(DocBlock::paragraph(std::move(paragraph)));
            }
            placed();
        };
        for (Piece& piece : content.pieces) {
            if (DocRun* run = std::get_if<DocRun>(&piece)) {
                runs.push_back(std::move(*run));
            } else if (std::holds_alternative<DocBlock::PageBreak>(piece)) {
                flush();
                blocks.push_back(DocBlock::pageBreak());
            } else {
                flush();
                blocks.push_back(DocBlock::image(std::move(std::get<DocImage>(piece))));
            }
        }
        flush();
        finish();
    }

    // The paragraph's tab stops by position: a stop cleared in the paragraph (or a style
    // nearer to it) takes away the stop at its place; a bar stop holds no text. Word keeps at
    // most 64 stops a paragraph: of more, only the last 256 written (the paragraph's own come
    // last) are read and 64 kept, so that a file of thousands costs no more.
    static std::vector<DocTabStop> tabStops(const PProps& props) {
        std::vector<DocTabStop> stops;
        if (!props.tabs) return stops;
        constexpr std::size_t maxStops = 64;
        const std::size_t first = props.tabs->size() > 4 * maxStops ? props.tabs->size() - 4 * maxStops : 0;
        for (std::size_t k = first; k < props.tabs->size(); ++k) {
            const auto& [val, position] = (*props.tabs)[k];
            if (!std::isfinite(position)) continue;
            const double at = position;  // a lambda cannot take a structured binding in every compiler
            std::erase_if(stops, [at](const DocTabStop& s) { return std::abs(s.position - at) < 0.05; });
            if (val == L("clear") || val == L("bar")) continue;
            DocTabStop stop;
            stop.position = std::clamp(position, -maxParagraphSpace, maxParagraphSpace);
            if (val == L("right") || val == L("end") || val == L("decimal"))
                stop.kind = DocTabStop::Kind::right;
            else if (val == L("center"))
                stop.kind = DocTabStop::Kind::center;
            if (stops.size() < maxStops) stops.push_back(stop);
        }
        std::stable_sort(stops.begin(), stops.end(),
                         [](const DocTabStop& a, const DocTabStop& b) { return a.position < b.position; });
        return stops;
    }

    // The box of a framed paragraph (w:framePr, Word's older text frame): its shading as the
    // fill, its width, and its place across the text area from its alignment or offset. A
    // dropped capital is a letter of its text, not a box.
    std::optional<DocTextBox> framed(const XNode* pPr) const {
        const XNode* framePr = kid(pPr, L("framePr"));
        if (!framePr) return std::nullopt;
        const std::optional<QString> dropCap = attr(framePr, L("dropCap"));
        if (dropCap && *dropCap != L("none")) return std::nullopt;
        DocTextBox box;
        if (const std::optional<QString> fill = attr(kid(pPr, L("shd")), L("fill")); fill && *fill != L("auto"))
            box.fill = DocxProperties::color(fill);
        if (const std::optional<double> w = DocxXml::twips(attr(framePr, L("w"))); w && *w > 0)
            box.width = std::min(*w, maxPictureSide);
        const double width = box.width.value_or(0);
        const QString xAlign = attr(framePr, L("xAlign")).value_or(QString());
        if (xAlign == L("right") || xAlign == L("outside")) {
            box.left = std::max(textWidth_ - width, 0.0);
        } else if (xAlign == L("center")) {
            box.left = std::max((textWidth_ - width) / 2, 0.0);
        } else if (const std::optional<double> x = DocxXml::twips(attr(framePr, L("x")))) {
            double left = *x;
            if (attr(framePr, L("hAnchor")) == QStringLiteral("page")) left -= textLeft_;
            if (std::isfinite(left)) box.left = std::clamp(left, 0.0, maxPictureSide);
        }
        return box;
    }

    // A text box's blocks; its paragraphs stand in the box its shape draws.
    void textBox(const TextBox& box, Sink sink) {
        const std::size_t before = sink.blocks ? sink.blocks->size() : 0;
        for (const XNode& child : box.content->children) block(child, sink);
        if (!sink.blocks || !box.box) return;
        for (std::size_t i = before; i < sink.blocks->size(); ++i) {
            // A box inside this one keeps its own.
            if (auto* p = (*sink.blocks)[i].as<DocBlock::Paragraph>(); p && !p->paragraph.box)
                p->paragraph.box = box.box;
        }
    }

    // The text boxes of a drawing: those of its shapes (wps:wsp) with the fill, outline, width
    // and place the shape gives them, then any others as plain text.
    void drawingTextBoxes(const XNode& d, ParagraphContent& out) const {
        std::vector<const XNode*> shapes;
        outermost(d, L("wsp"), shapes);
        shapeTextBoxes(d, shapes, out, [&](const XNode& shape) { return shapeBox(d, shape); });
    }

    // The text boxes (w:txbxContent) within `shapes` of `root`, each in the box `boxOf` gives
    // its shape, then those of `root` outside every shape without one.
    template <class BoxOf>
    static void shapeTextBoxes(const XNode& root, const std::vector<const XNode*>& shapes, ParagraphContent& out,
                               const BoxOf& boxOf) {
        QSet<const XNode*> placed;
        for (const XNode* shape : shapes) {
            std::vector<const XNode*> contents;
            outermost(*shape, L("txbxContent"), contents);
            if (contents.empty()) continue;
            const std::optional<DocTextBox> box = boxOf(*shape);
            for (const XNode* c : contents) {
                out.textBoxes.push_back({c, box});
                placed.insert(c);
            }
        }
        std::vector<const XNode*> all;
        outermost(root, L("txbxContent"), all);
        for (const XNode* c : all)
            if (!placed.contains(c)) out.textBoxes.push_back({c, std::nullopt});
    }

    // A colour of DrawingML: an sRGB value, or a colour of the theme's scheme; nothing for others.
    std::optional<DocColor> drawingColor(const XNode* fill) const {
        if (!fill) return std::nullopt;
        if (const XNode* rgb = kid(fill, L("srgbClr"))) return DocxProperties::color(attr(rgb, L("val")));
        if (const XNode* system = kid(fill, L("sysClr"))) return DocxProperties::color(attr(system, L("lastClr")));
        return std::nullopt;
    }

    // The box of a shape with a text box: its solid fill, its outline (a:ln with a solid fill;
    // a line without a width is Word's thinnest, a quarter point), its width, and where it stands
    // across the text area, from the anchor's horizontal position.
    std::optional<DocTextBox> shapeBox(const XNode& drawing, const XNode& shape) const {
        const XNode* spPr = kid(&shape, L("spPr"));
        if (!spPr) return std::nullopt;
        DocTextBox box;
        box.fill = drawingColor(kid(spPr, L("solidFill")));
        if (const XNode* ln = kid(spPr, L("ln")); ln && !kid(ln, L("noFill"))) {
            box.outline = drawingColor(kid(ln, L("solidFill")));
            const std::optional<double> w = OOXMLValue::toDouble(attr(ln, L("w")));
            box.outlineWidth = std::clamp(w && *w > 0 ? *w / emuPerPoint : 0.25, 0.25, 20.0);
        }
        if (!box.fill && !box.outline) return std::nullopt;
        std::optional<double> cx = OOXMLValue::toDouble(attr(kid(kid(spPr, L("xfrm")), L("ext")), L("cx")));
        const XNode* anchor = kid(&drawing, L("anchor"));
        const XNode* holder = anchor ? anchor : kid(&drawing, L("inline"));
        if (!cx || *cx <= 0) cx = OOXMLValue::toDouble(attr(kid(holder, L("extent")), L("cx")));
        if (cx && *cx > 0 && std::isfinite(*cx)) box.width = std::min(*cx / emuPerPoint, maxPictureSide);
        if (const XNode* positionH = kid(anchor, L("positionH"))) {
            const QString from = attr(positionH, L("relativeFrom")).value_or(QStringLiteral("column"));
            const double width = box.width.value_or(0);
            if (const XNode* align = kid(positionH, L("align"))) {
                const QString a = align->text.trimmed();
                if (a == L("right") || a == L("outside")) box.left = textWidth_ - width;
                if (a == L("center")) box.left = (textWidth_ - width) / 2;
            } else if (const XNode* posOffset = kid(positionH, L("posOffset"))) {
                const std::optional<double> offset = OOXMLValue::toDouble(posOffset->text.trimmed());
                double left = offset.value_or(0) / emuPerPoint;
                if (from == L("page")) left -= textLeft_;
                if (std::isfinite(left)) box.left = std::clamp(left, 0.0, maxPictureSide);
            }
        }
        return box;
    }

    // The text boxes of a VML picture (v:shape holding a v:textbox): the shape's fill colour,
    // its line unless it is not stroked, its width and left margin from its style.
    void vmlTextBoxes(const XNode& pict, ParagraphContent& out) const {
        std::vector<const XNode*> shapes;
        outermost(pict, L("shape"), shapes);
        outermost(pict, L("rect"), shapes);
        shapeTextBoxes(pict, shapes, out, [this](const XNode& shape) { return vmlBox(shape); });
    }

    std::optional<DocTextBox> vmlBox(const XNode& shape) const {
        const auto flag = [&](const char* name) {
            const std::optional<QString> v = attr(&shape, L(name));
            return !v || (*v != L("f") && *v != L("false"));
        };
        const auto hex = [](std::optional<QString> v) -> std::optional<DocColor> {
            if (!v) return std::nullopt;
            QString t = v->trimmed();
            if (const qsizetype space = t.indexOf(u' '); space > 0) t.truncate(space);  // "#83caff [3204]"
            return DocColor::fromHex(t);
        };
        DocTextBox box;
        if (flag("filled")) box.fill = hex(attr(&shape, L("fillcolor")));
        if (flag("stroked")) {
            box.outline = hex(attr(&shape, L("strokecolor")));
            if (!attr(&shape, L("strokecolor"))) box.outline = DocColor::black();
            const std::optional<double> weight = cssLength(attr(&shape, L("strokeweight")));
            box.outlineWidth = std::clamp(weight.value_or(0.75), 0.25, 20.0);
        }
        if (!box.fill && !box.outline) return std::nullopt;
        const QString style = attr(&shape, L("style")).value_or(QString());
        std::optional<QString> horizontal;
        for (const QString& declaration : style.split(u';')) {
            const QString name = declaration.section(u':', 0, 0).trimmed();
            const QString value = declaration.section(u':', 1).trimmed();
            if (name == L("width")) {
                if (const std::optional<double> w = cssLength(value); w && *w > 0)
                    box.width = std::min(*w, maxPictureSide);
            } else if (name == L("margin-left")) {
                if (const std::optional<double> l = cssLength(value)) box.left = std::clamp(*l, 0.0, maxPictureSide);
            } else if (name == L("mso-position-horizontal")) {
                horizontal = value;
            }
        }
        const double width = box.width.value_or(0);
        if (horizontal == L("right")) box.left = textWidth_ - width;
        if (horizontal == L("center")) box.left = (textWidth_ - width) / 2;
        return box;
    }

    // A VML length: points, inches, centimetres, millimetres or pixels; a bare number in pixels.
    static std::optional<double> cssLength(const std::optional<QString>& text) {
        if (!text) return std::nullopt;
        QString t = text->trimmed();
        double factor = 0.75;
        static const std::pair<const char*, double> units[] = {
            {"pt", 1}, {"in", 72}, {"cm", 72 / 2.54}, {"mm", 72 / 25.4}, {"px", 0.75}};
        for (const auto& [unit, f] : units) {
            if (t.endsWith(L(unit))) {
                t.chop(2);
                factor = f;
                break;
            }
        }
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok || !std::isfinite(v)) return std::nullopt;
        return v * factor;
    }

    // The lines of one code paragraph: a paragraph that follows another code paragraph
    // continues its block on a new line. Line feeds at the end of a block are not kept, so
    // blank code paragraphs count only when more code follows them.
    void codeLines(std::vector<Piece>& pieces, std::vector<DocBlock>& blocks, bool continues) {
        QString line;
        const auto flush = [&] {
            DocBlock::Code* code = continues && !blocks.empty() ? blocks.back().as<DocBlock::Code>() : nullptr;
            if (code) {
                if (!line.isEmpty()) {
                    code->text += QString(trailingCodeBreaks_ + 1, QLatin1Char('\n')) + line;
                    trailingCodeBreaks_ = 0;
                } else {
                    ++trailingCodeBreaks_;
                }
            } else {
                blocks.push_back(DocBlock::code(line));
                code = blocks.back().as<DocBlock::Code>();
                trailingCodeBreaks_ = 0;
            }
            while (code->text.endsWith(QLatin1Char('\n'))) {
                code->text.chop(1);
                ++trailingCodeBreaks_;
            }
            line.clear();
            continues = true;
        };
        bool split = false;
        for (Piece& piece : pieces) {
            if (const DocRun* run = std::get_if<DocRun>(&piece)) {
                line += run->text;
                continue;
            }
            if (!line.isEmpty()) flush();
            if (std::holds_alternative<DocBlock::PageBreak>(piece)) {
                pageBreak(blocks);
            } else {
                blocks.push_back(DocBlock::image(std::move(std::get<DocImage>(piece))));
            }
            continues = false;
            split = true;
        }
        if (!split || !line.isEmpty()) flush();
        openCode_ = &blocks;
    }

    // A paragraph with no text, pictures, breaks or text boxes whose only border is a line
    // at the bottom: how a thematic break is written.
    static bool isRule(const PProps& props, const ParagraphContent& content) {
        if (!props.borders || !content.textBoxes.empty()) return false;
        bool bottom = false;
        for (const auto& [side, edge] : *props.borders) {
            if (edge.width <= 0) continue;
            if (side != L("bottom")) return false;
            bottom = true;
        }
        if (!bottom) return false;
        for (const Piece& piece : content.pieces) {
            const DocRun* run = std::get_if<DocRun>(&piece);
            if (!run) return false;
            for (QChar c : run->text) {
                if (!c.isSpace()) return false;
            }
        }
        return true;
    }

    double indent(const PProps& props, const RProps& runBase) const {
        double left = 0;
        if (props.leftChars) {
            left = *props.leftChars * runBase.size.value_or(defaultRunSize);
        } else if (props.left) {
            left = *props.left;
        }
        return std::max(left, 0.0);
    }

    // ---- tables

    // Rows and cells may be wrapped in content controls or custom XML.
    static void unwrapped(const XNode& container, QLatin1StringView local, std::vector<const XNode*>& out) {
        for (const XNode& child : container.children) {
            const QStringView name = localName(child.tag);
            if (name == local) {
                out.push_back(&child);
            } else if (name == L("sdt")) {
                if (const XNode* content = kid(&child, L("sdtContent"))) unwrapped(*content, local, out);
            } else if (name == L("customXml")) {
                unwrapped(child, local, out);
            }
        }
    }

    // The spacing fields of a table style's paragraph properties; none when it sets none.
    static std::optional<PProps> spacingOnly(const PProps& p) {
        PProps out;
        out.before = p.before;
        out.after = p.after;
        out.beforeLines = p.beforeLines;
        out.afterLines = p.afterLines;
        out.beforeAuto = p.beforeAuto;
        out.afterAuto = p.afterAuto;
        out.line = p.line;
        out.lineRule = p.lineRule;
        if (out == PProps()) return std::nullopt;
        return out;
    }

    static std::optional<DocInsets> insets(const DocxCellMargins& sides) {
        if (std::none_of(sides.begin(), sides.end(), [](const auto& side) { return side.has_value(); }))
            return std::nullopt;
        // Word's own cell margins where neither the table nor its style sets a side.
        return DocInsets{sides[0].value_or(0), sides[1].value_or(5.4), sides[2].value_or(0), sides[3].value_or(5.4)};
    }

    void table(const XNode& tbl, std::vector<DocBlock>& blocks) {
        openCode_ = nullptr;
        DocTable table;
        const XNode* tblPr = kid(&tbl, L("tblPr"));
        const std::optional<QString> tableStyle = attr(kid(tblPr, L("tblStyle")), L("val"));
        DocxCellMargins tableMargins = styles_.cellMargins(tableStyle);
        overlayCellMargins(kid(tblPr, L("tblCellMar")), tableMargins);
        table.cellPadding = insets(tableMargins);
        DocxTableRules rules = styles_.tableRules(tableStyle);
        overlayTableRules(kid(tblPr, L("tblBorders")), rules);
        if (std::any_of(rules.begin(), rules.end(), [](const auto& rule) { return rule.value_or(0) > 0; }))
            table.rules = DocTable::Rules{rules[0].value_or(0), rules[1].value_or(0), rules[2].value_or(0)};
        const std::optional<PProps> outerSpacing =
            std::exchange(cellSpacing_, spacingOnly(styles_.tableParagraphProps(tableStyle)));
        if (const XNode* grid = kid(&tbl, L("tblGrid"))) {
            std::vector<double> widths;
            for (const XNode* col : DocxXml::kids(*grid, L("gridCol"))) {
                const std::optional<double> w = DocxXml::twips(attr(col, L("w")));
                if (!w || *w <= 0) {
                    widths.clear();
                    break;
                }
                widths.push_back(*w);
            }
            if (!widths.empty()) table.columnWidths = std::move(widths);
        }

        std::vector<const XNode*> rows;
        unwrapped(tbl, L("tr"), rows);
        bool leadingHeaders = true;
        for (const XNode* tr : rows) {
            const XNode* trPr = kid(tr, L("trPr"));
            if (kid(trPr, L("del"))) continue;  // a deleted row
            if (leadingHeaders && DocxXml::onOff(kid(trPr, L("tblHeader"))).value_or(false)) {
                ++table.headerRows;
                table.repeatHeader = true;
            } else {
                leadingHeaders = false;
            }
            std::vector<DocTableCell> cells;
            std::vector<const XNode*> tcs;
            unwrapped(*tr, L("tc"), tcs);
            for (const XNode* tc : tcs) {
                const XNode* tcPr = kid(tc, L("tcPr"));
                DocTableCell cell;
                cell.colSpan = std::clamp<long long>(
                    DocxXml::decimal(attr(kid(tcPr, L("gridSpan")), L("val"))).value_or(1), 1, maxColumnSpan);
                // A vertical merge goes on where the value is not "restart": the cell is the
                // continuation of the one above, and its own content does not show.
                const XNode* vMerge = kid(tcPr, L("vMerge"));
                cell.continuesAbove = vMerge && attr(vMerge, L("val")) != QStringLiteral("restart");
                if (const XNode* tcMar = kid(tcPr, L("tcMar"))) {
                    DocxCellMargins own = tableMargins;
                    overlayCellMargins(tcMar, own);
                    cell.padding = insets(own);
                }
                if (!cell.continuesAbove) {
                    Sink sink{nullptr, &cell.paragraphs};
                    for (const XNode& child : tc->children) {
                        if (!isNamed(child, L("tcPr"))) block(child, sink);
                    }
                }
                cells.push_back(std::move(cell));
            }
            table.rows.push_back(std::move(cells));
        }
        cellSpacing_ = outerSpacing;
        if (table.rows.empty()) return;
        if (!DocLimits::admit(DocLimits::cells(table), tableCells_))
            throw OfficeError::tooLarge(QStringLiteral("the tables of ") + mainPart_ +
                                        QStringLiteral(" are too large"));
        const auto columns = static_cast<std::size_t>(table.columnCount());
        if (!table.columnWidths || table.columnWidths->size() != columns) {
            if (std::optional<std::vector<double>> widths = cellWidths(rows, columns)) table.columnWidths = widths;
        }
        blocks.push_back(DocBlock::table(std::move(table)));
    }

    // Grid widths from the cells' own widths (w:tcW in twips) where the grid gives none that
    // fit: the first row whose cells all have one and cover every grid column, a spanning
    // cell's width shared evenly by its columns.
    static std::optional<std::vector<double>> cellWidths(const std::vector<const XNode*>& rows, std::size_t columns) {
        for (const XNode* tr : rows) {
            std::vector<const XNode*> tcs;
            unwrapped(*tr, L("tc"), tcs);
            std::vector<double> widths;
            bool usable = !tcs.empty();
            for (const XNode* tc : tcs) {
                const XNode* tcPr = kid(tc, L("tcPr"));
                const XNode* tcW = kid(tcPr, L("tcW"));
                const std::optional<QString> type = attr(tcW, L("type"));
                const std::optional<double> w = DocxXml::twips(attr(tcW, L("w")));
                if (!tcW || (type && *type != L("dxa")) || !w || *w <= 0) {
                    usable = false;
                    break;
                }
                const auto span = static_cast<std::size_t>(std::clamp<long long>(
                    DocxXml::decimal(attr(kid(tcPr, L("gridSpan")), L("val"))).value_or(1), 1, maxColumnSpan));
                widths.insert(widths.end(), span, *w / static_cast<double>(span));
            }
            if (usable && widths.size() == columns) return widths;
        }
        return std::nullopt;
    }

    // A table inside a cell: its paragraphs become paragraphs of the enclosing cell.
    void flattenTable(const XNode& tbl, Sink sink) {
        std::vector<const XNode*> rows;
        unwrapped(tbl, L("tr"), rows);
        for (const XNode* tr : rows) {
            std::vector<const XNode*> tcs;
            unwrapped(*tr, L("tc"), tcs);
            for (const XNode* tc : tcs) {
                for (const XNode& child : tc->children) {
                    if (!isNamed(child, L("tcPr"))) block(child, sink);
                }
            }
        }
    }

    // ---- inline content

    std::optional<QString> linkFor(const std::optional<QString>& id) const {
        if (!id) return std::nullopt;
        const auto it = linkTargets_.constFind(*id);
        if (it == linkTargets_.constEnd() || !LinkFilter::openableURL(*it)) return std::nullopt;
        return it->trimmed();
    }

    void inlineContent(const XNode& element, const RProps& base, const std::optional<QString>& link,
                       ParagraphContent& out) {
        const QStringView name = localName(element.tag);
        if (name == L("r")) {
            run(element, base, link, out);
        } else if (name == L("hyperlink")) {
            const std::optional<QString> target = linkFor(attr(&element, L("id")));
            for (const XNode& child : element.children) inlineContent(child, base, target, out);
        } else if (const std::optional<QChar> token = readingPageText_ && name == L("fldSimple")
                                                          ? pageToken(attr(&element, L("instr")).value_or(QString()))
                                                          : std::nullopt) {
            pushRuns(QString(*token), base, link, out);
            fields_.push_back({QString(), true, true});
            for (const XNode& child : element.children) inlineContent(child, base, link, out);
            fields_.pop_back();
        } else if (name == L("ins") || name == L("moveTo") || name == L("smartTag") || name == L("customXml") ||
                   name == L("fldSimple") || name == L("bdo") || name == L("dir")) {
            for (const XNode& child : element.children) inlineContent(child, base, link, out);
        } else if (name == L("sdt")) {
            if (const XNode* content = kid(&element, L("sdtContent"))) {
                for (const XNode& child : content->children) inlineContent(child, base, link, out);
            }
        } else if (name == L("AlternateContent")) {
            if (const XNode* branch = alternateBranch(element)) {
                for (const XNode& child : branch->children) inlineContent(child, base, link, out);
            }
        }
        // Deletions, paragraph properties, equations, bookmarks and other markers show nothing.
    }

    void run(const XNode& r, const RProps& base, const std::optional<QString>& link, ParagraphContent& out) {
        const XNode* rPr = kid(&r, L("rPr"));
        RProps props = base;
        if (const std::optional<QString> rStyle = attr(kid(rPr, L("rStyle")), L("val"))) {
            for (const QString& id : styles_.styleChain(rStyle)) props.apply(styles_.find(id)->r);
        }
        props.apply(DocxProperties::rprops(rPr));
        if (props.hidden.value_or(false)) return;

        QString text;
        bool customMark = false;  // the text that follows a reference is its own mark
        const auto flush = [&] {
            if (text.isEmpty()) return;
            pushRuns(text, props, link, out);
            text.clear();
        };
        const auto child = [&](const XNode& c, auto& self) -> void {
            const QStringView name = localName(c.tag);
            if (name == L("t")) {
                if (std::exchange(customMark, false)) return;
                if (readingPageText_ && inTokenResult()) return;
                text += c.text;
            } else if (readingPageText_ && name == L("fldChar")) {
                const std::optional<QString> type = attr(&c, L("fldCharType"));
                if (type == QStringLiteral("begin")) {
                    fields_.push_back({});
                } else if (fields_.empty()) {
                } else if (type == QStringLiteral("separate") || type == QStringLiteral("end")) {
                    Field& field = fields_.back();
                    if (!field.inResult) {
                        // The result shows the page's own number, whatever the file stored.
                        if (const std::optional<QChar> token = pageToken(field.instruction)) {
                            text += *token;
                            field.token = true;
                        }
                        field.inResult = true;
                    }
                    if (type == QStringLiteral("end")) fields_.pop_back();
                }
            } else if (readingPageText_ && name == L("instrText")) {
                if (!fields_.empty() && !fields_.back().inResult) fields_.back().instruction += c.text;
            } else if (name == L("footnoteReference") || name == L("endnoteReference")) {
                flush();
                if (const std::optional<std::int64_t> note =
                        noteFor(name == L("endnoteReference"), attr(&c, L("id")))) {
                    DocRun mark(DocNote::mark(*note));
                    mark.note = note;
                    out.pieces.push_back(std::move(mark));
                    const std::optional<QString> custom = attr(&c, L("customMarkFollows"));
                    customMark = custom && (*custom == L("1") || *custom == L("true") || *custom == L("on"));
                }
            } else if (name == L("tab") || name == L("ptab")) {
                text += QLatin1Char('\t');
            } else if (name == L("br") || name == L("cr")) {
                if (attr(&c, L("type")) == QStringLiteral("page")) {
                    flush();
                    out.pieces.push_back(DocBlock::PageBreak{});
                } else {
                    text += QLatin1Char('\n');
                }
            } else if (name == L("noBreakHyphen")) {
                text += QChar(0x2011);
            } else if (name == L("sym")) {
                text += symbol(attr(&c, L("char")));
            } else if (name == L("drawing")) {
                flush();
                drawing(c, out);
            } else if (name == L("pict")) {
                vmlTextBoxes(c, out);
            } else if (name == L("AlternateContent")) {
                if (const XNode* branch = alternateBranch(c)) {
                    for (const XNode& inner : branch->children) self(inner, self);
                }
            }
            // Field characters and instructions, deleted text, soft hyphens, rendering marks
            // and references show nothing: a field shows its stored result runs.
        };
        for (const XNode& c : r.children) child(c, child);
        flush();
    }

    static QString symbol(const std::optional<QString>& code) { return DocxProperties::symbolText(code); }

    // The text as runs, each script in its own font: East Asian characters take the run's
    // East Asian font, all others its Latin font, as Word chooses per character. Blanks go
    // with the text before them.
    void pushRuns(const QString& text, const RProps& props, const std::optional<QString>& link,
                  ParagraphContent& out) const {
        const std::optional<QString> latin = nonEmpty(theme_.fontName(props, false));
        const std::optional<QString> eastAsian = nonEmpty(theme_.fontName(props, true));
        if (latin == eastAsian || !DocxProperties::containsEastAsian(text)) {
            out.pieces.push_back(makeRun(text, props, link, DocxProperties::containsEastAsian(text)));
            return;
        }
        qsizetype start = 0;
        std::optional<bool> current;
        for (qsizetype i = 0; i < text.size();) {
            char32_t c = text[i].unicode();
            qsizetype width = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
                width = 2;
            }
            if (!QChar::isSpace(c)) {
                const bool east = DocxProperties::isEastAsian(c);
                if (current && east != *current) {
                    out.pieces.push_back(makeRun(text.mid(start, i - start), props, link, *current));
                    start = i;
                }
                current = east;
            }
            i += width;
        }
        out.pieces.push_back(makeRun(text.mid(start), props, link, current.value_or(false)));
    }

    DocRun makeRun(const QString& text, const RProps& props, const std::optional<QString>& link, bool eastAsian) const {
        DocRun run(text);
        run.bold = props.bold.value_or(false);
        run.italic = props.italic.value_or(false);
        run.underline = props.underline.value_or(false);
        run.strikethrough = props.strike.value_or(false);
        if (props.vertAlign == QLatin1String("superscript")) run.baseline = DocRun::Baseline::superscript;
        if (props.vertAlign == QLatin1String("subscript")) run.baseline = DocRun::Baseline::subscript;
        const double size = props.size.value_or(defaultRunSize);
        if (size != bodySize_) run.fontSize = size;
        run.kerning = props.kern && *props.kern > 0 && size >= *props.kern;
        const std::optional<QString> font = nonEmpty(theme_.fontName(props, eastAsian));
        if (font != bodyFont_) run.fontName = font;
        run.color = DocxProperties::color(props.color);
        if (props.highlight && DocxProperties::highlightColors().contains(*props.highlight)) {
            run.highlight = DocxProperties::color(DocxProperties::highlightColors().value(*props.highlight));
        } else {
            run.highlight = DocxProperties::color(props.shading);
        }
        run.link = link;
        return run;
    }

    // A drawing: its first picture outside text boxes, and its text boxes.
    void drawing(const XNode& d, ParagraphContent& out) {
        drawingTextBoxes(d, out);
        const XNode* blip = firstOutside(d, L("blip"), L("txbxContent"));
        if (!blip) return;
        const std::optional<QString> id = attr(blip, L("embed"));
        if (!id) return;
        const auto path = rels_.constFind(*id);
        if (path == rels_.constEnd()) return;
        const std::optional<ZipEntry> entry = zip_.entry(*path);
        if (!entry) return;

        const XNode* extent = DocxXml::firstDescendant(d, L("extent"));
        const auto side = [&](const char* name) -> std::optional<double> {
            const std::optional<double> emu = OOXMLValue::toDouble(attr(extent, QLatin1StringView(name)));
            if (!emu) return std::nullopt;
            return std::clamp(*emu / emuPerPoint, 0.0, maxPictureSide);
        };
        const std::optional<double> width = side("cx"), height = side("cy");
        const bool sized = width && height && *width > 0 && *height > 0;
        // Every reference is a copy in every output: the pictures count each one.
        std::optional<DocImage> prepared =
            pictures_.picture(QString::number(entry->index), OfficeImage::entryLoader(zip_, *entry),
                              sized ? std::optional(Size{*width, *height}) : std::nullopt);
        if (pictures_.beyondBounds())
            throw OfficeError::tooLarge(QStringLiteral("the pictures of ") + mainPart_ +
                                        QStringLiteral(" are too large"));
        if (!prepared) return;

        const XNode* docPr = DocxXml::firstDescendant(d, L("docPr"));
        std::optional<QString> alt = nonEmpty(attr(docPr, L("descr")));
        if (!alt) alt = nonEmpty(attr(docPr, L("title")));
        DocImage image = std::move(*prepared);
        if (alt) image.altText = alt->trimmed();
        out.pieces.push_back(std::move(image));
    }

    XNode::Watch tallied(const QString& part) const {
        return PartTally::watch(tally_, wordNames(), part);
    }

    const ZipReader& zip_;
    QString mainPart_;
    DocLimits::Tally& tally_;  // of every part read for the document
    std::vector<OPCRelationship> relationships_;
    QHash<QString, QString> rels_;         // internal: id -> package path
    QHash<QString, QString> linkTargets_;  // external: id -> target as written
    DocxThemeFonts theme_;
    DocxStyles styles_;
    DocxNumbering numbering_;
    DocxListCounters counters_;
    QHash<QString, std::pair<PProps, RProps>> resolvedCache_;
    QHash<QString, StyleRole> roleCache_;
    // A notes part and its own relationships.
    struct NotesPart {
        std::optional<XNode> root;
        QHash<QString, QString> rels;
        QHash<QString, QString> linkTargets;
    };
    NotesPart footnotesPart_;
    NotesPart endnotesPart_;
    QHash<QString, const XNode*> footnotes_;  // id -> w:footnote
    QHash<QString, const XNode*> endnotes_;   // id -> w:endnote
    QHash<QString, std::int64_t> noteIndex_;  // "f" or "e" and the id -> index in notes_
    std::vector<DocNote> notes_;
    bool readingNote_ = false;
    bool readingPageText_ = false;                          // a header or footer part
    std::vector<Field> fields_;                             // open fields of that part
    QHash<QString, std::vector<DocParagraph>> pageTextParts_;  // path -> its paragraphs
    QHash<const XNode*, std::size_t> sectionEnds_;          // section properties -> blocks before the next
    std::vector<DocBlock>* openCode_ = nullptr;  // the blocks whose last code block continues
    qsizetype trailingCodeBreaks_ = 0;           // line feeds held back at the end of that block
    QSet<const XNode*> pageAfter_;               // section properties whose next section starts a page
    double bodySize_ = defaultRunSize;
    std::optional<QString> bodyFont_;
    std::optional<QString> bodyTitle_;
    DocumentPictures pictures_;  // of the whole document, notes included
    // The first section's text area: its left edge from the page's, and its width (points).
    double textLeft_ = 72;
    double textWidth_ = DocModel::a4.width - 144;
    std::int64_t tableCells_ = 0;           // of every table so far, as laid out
    // The paragraph placed last, for the spacing between neighbours of one style.
    struct Placed {
        const void* container = nullptr;  // its blocks or cell paragraphs
        std::size_t index = 0;
        QString style;
        bool contextual = false;
    };
    Placed lastPlaced_;
    // The spacing the style of the table being read gives its cells' paragraphs.
    std::optional<PProps> cellSpacing_;
};

}  // namespace

DocModel model(const QString& path) { return modelFromData(OfficeFile::read(path)); }

DocModel modelFromData(const QByteArray& data) {
    const ZipReader zip(data);
    const QString mainPart = OPC::mainPart(zip, QStringLiteral("word/document.xml"));
    const std::optional<ZipEntry> entry = zip.entry(mainPart);
    if (!entry) throw OfficeError::missingPart(mainPart);
    const QString tooLarge = mainPart + QStringLiteral(" is too large");
    if (entry->uncompressedSize > static_cast<std::uint64_t>(maxMainPartSize)) throw OfficeError::tooLarge(tooLarge);
    // The paragraphs and text of every part, counted while the parts are inflated and parsed.
    DocLimits::Tally tally;
    const XNode root = XNode::parse(zip, *entry, mainPart,
                                    PartTally::watch(tally, wordNames(), mainPart));
    if (localName(root.tag) != L("document")) {
        throw OfficeError::invalidDocument(mainPart + QStringLiteral(" is not a Word document"));
    }
    const XNode* body = kid(&root, L("body"));
    if (!body) throw OfficeError::invalidDocument(QStringLiteral("no body"));
    return DocxParser(zip, mainPart, tally).read(*body);
}

std::vector<std::pair<QString, QByteArray>> mediaImages(const ZipReader& zip, const QString& folder) {
    std::vector<std::pair<QString, QByteArray>> out;
    for (const ZipEntry& entry : zip.entries()) {
        if (entry.isFolder()) continue;
        const QString lower = entry.name.toLower();
        if (!lower.startsWith(folder)) continue;
        const QString file = entry.name.section(QLatin1Char('/'), -1);
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || !OfficeImage::imageExtensions().contains(file.mid(dot + 1).toLower())) continue;
        out.emplace_back(file, zip.data(entry));
    }
    return out;
}

}  // namespace zelk::DocxReader
