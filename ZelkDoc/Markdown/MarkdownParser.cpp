/*
 * Parses Markdown with cmark-gfm and flattens the tree into the runs and components of a Document.
 * parse() hands each iterator event to a Walker: enter() opens blocks, raises inline counters and
 * emits runs, and exit() undoes what the matching enter() left open. A run takes its block, flags
 * and link from the Walker's state at the moment it is emitted, so the two have to stay in exact
 * balance. Components point at each other, which is why they are only ever appended to their
 * deque.
 */
#include "ZelkDoc/Markdown/MarkdownParser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace zelk::MarkdownParser {

namespace {

struct ParserCloser {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeCloser {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterCloser {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

QString literal(cmark_node* node) {
    const char* s = cmark_node_get_literal(node);
    return s ? QString::fromUtf8(s) : QString();
}

// Table and strike-through nodes belong to extensions, which get their type values at
// registration. Those are no compile-time constants and cannot be case labels, so the name
// decides.
bool typeIs(cmark_node* node, const char* name) {
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// State for one walk over one tree. It appends to the document through a reference, so the
// document must outlive it.
class Walker {
public:
    explicit Walker(Document& doc) : doc_(doc) {}

    void enter(cmark_node* node) {
        ++visits_;
        const cmark_node_type type = cmark_node_get_type(node);
        // Emphasis and links inside a picture are skipped here and in exit() alike, so their
        // counters stay balanced. A nested picture only adds its text: ![a ![b](x)](y) gives "a b"
        // with the reference y.
        if (imageDepth_ > 0) {
            // Inside a picture only the alternative text is gathered.
            if (type == CMARK_NODE_IMAGE)
                ++imageDepth_;
            else if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE)
                alt_ += literal(node);
            else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
                alt_ += u' ';
            return;
        }
        switch (type) {
            case CMARK_NODE_BLOCK_QUOTE:
                open(Kind::blockQuote, node);
                break;
            case CMARK_NODE_LIST:
                // The counter must be there before the first item asks for its index. It is pushed
                // even when open() finds the list too deep, because exit() pops it either way.
                childCounts_.push_back(0);
                open(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? Kind::orderedList : Kind::unorderedList,
                     node);
                break;
            case CMARK_NODE_ITEM:
                open(Kind::listItem, node, nextChildIndex());
                break;
            case CMARK_NODE_PARAGRAPH:
                open(Kind::paragraph, node);
                break;
            case CMARK_NODE_HEADING:
                open(Kind::header, node);
                break;
            // A code block is a leaf without an exit event, so it is opened, filled and closed
            // here, as are HTML blocks and thematic breaks.
            case CMARK_NODE_CODE_BLOCK:
                open(Kind::codeBlock, node);
                emitRun(literal(node));
                close();
                break;
            case CMARK_NODE_HTML_BLOCK: {
                // Raw HTML is not interpreted; its source becomes the text of a paragraph, less
                // one final newline.
                open(Kind::paragraph, node);
                QString html = literal(node);
                if (html.endsWith(u'\n')) html.chop(1);
                emitRun(html);
                close();
                break;
            }
            case CMARK_NODE_THEMATIC_BREAK:
                open(Kind::thematicBreak, node);
                // The empty run stands for the rule: a block without a run would not show in the
                // list of runs.
                emitRun(QString());
                close();
                break;
            case CMARK_NODE_TEXT:
                emitRun(literal(node));
                break;
            case CMARK_NODE_HTML_INLINE:
                emitRun(literal(node));
                break;
            case CMARK_NODE_CODE: {
                // Raised around this one run only, since makeRun() reads the counter and no exit
                // event would lower it.
                ++code_;
                emitRun(literal(node));
                --code_;
                break;
            }
            case CMARK_NODE_SOFTBREAK:
                emitRun(QStringLiteral(" "));
                break;
            case CMARK_NODE_LINEBREAK:
                emitRun(QStringLiteral("\n"));
                break;
            case CMARK_NODE_EMPH:
                ++emphasis_;
                break;
            case CMARK_NODE_STRONG:
                ++strong_;
                break;
            case CMARK_NODE_LINK: {
                const char* url = cmark_node_get_url(node);
                links_.push_back(QString::fromUtf8(url ? url : ""));
                break;
            }
            case CMARK_NODE_IMAGE: {
                const char* url = cmark_node_get_url(node);
                imageURL_ = QString::fromUtf8(url ? url : "");
                alt_.clear();
                // No run yet: the alternative text arrives with the events up to the matching
                // exit.
                imageDepth_ = 1;
                break;
            }
            default:
                if (typeIs(node, "table")) open(Kind::table, node);
                // The header row reports the type "table_header".
                else if (typeIs(node, "table_row") || typeIs(node, "table_header")) {
                    childCounts_.push_back(0);
                    open(cmark_gfm_extensions_get_table_row_is_header(node) ? Kind::tableHeaderRow : Kind::tableRow,
                         node);
                } else if (typeIs(node, "table_cell"))
                    open(Kind::tableCell, node, nextChildIndex());
                else if (typeIs(node, "strikethrough"))
                    ++strike_;
                break;
        }
    }

    void exit(cmark_node* node) {
        ++visits_;
        const cmark_node_type type = cmark_node_get_type(node);
        if (imageDepth_ > 0) {
            if (type == CMARK_NODE_IMAGE && --imageDepth_ == 0) {
                Run run = makeRun(alt_);
                run.imageURL = imageURL_;
                // A picture inside a link keeps its own reference and drops the link's
                // destination.
                run.link.reset();
                doc_.runs.push_back(std::move(run));
            }
            return;
        }
        switch (type) {
            case CMARK_NODE_LIST:
                if (!childCounts_.empty()) childCounts_.pop_back();
                close();
                break;
            case CMARK_NODE_BLOCK_QUOTE:
            case CMARK_NODE_PARAGRAPH:
                close();
                break;
            // Blocks that hold no text still make a block of their own.
            case CMARK_NODE_HEADING:
            case CMARK_NODE_ITEM:
                closeKeepingEmpty();
                break;
            case CMARK_NODE_EMPH:
                --emphasis_;
                break;
            case CMARK_NODE_STRONG:
                --strong_;
                break;
            case CMARK_NODE_LINK:
                if (!links_.empty()) links_.pop_back();
                break;
            default:
                if (typeIs(node, "table_row") || typeIs(node, "table_header")) {
                    if (!childCounts_.empty()) childCounts_.pop_back();
                    close();
                } else if (typeIs(node, "table"))
                    close();
                else if (typeIs(node, "table_cell"))
                    closeKeepingEmpty();
                else if (typeIs(node, "strikethrough"))
                    --strike_;
                break;
        }
    }

    std::uint64_t visits() const { return visits_; }

private:
    // One entry for each open block: whether it got a component, and how many runs existed before
    // it.
    struct Open {
        bool pushed;
        std::size_t runsAtOpen;
    };

    // The position of an item in its list or a cell in its row: the children seen so far
    // of the innermost open list or row (their only kind of child).
    std::int64_t nextChildIndex() { return childCounts_.empty() ? 0 : childCounts_.back()++; }

    void open(Kind kind, cmark_node* node, std::int64_t childIndex = 0) {
        // Beyond the limit only a stack entry is made, which keeps close() in step. current_
        // stays, so the text inside goes to the enclosing block. With 128 blocks open, the next
        // one is the first treated so.
        if (stack_.size() >= static_cast<std::size_t>(maxBlockDepth)) {
            stack_.push_back({false, doc_.runs.size()});
            return;
        }
        Component c;
        c.kind = kind;
        // Identities begin at 1, so 0 never names a block.
        c.identity = ++nextIdentity_;
        c.parent = current_;
        if (current_) {
            c.listDepth = current_->listDepth;
            c.innermostList = current_->innermostList;
            c.innermostItem = current_->innermostItem;
            c.table_ = current_->table_;
            c.row = current_->row;
            c.cell = current_->cell;
            c.quoted = current_->quoted;
        }
        switch (kind) {
            case Kind::header:
                c.level = cmark_node_get_heading_level(node);
                break;
            case Kind::listItem: {
                cmark_node* list = cmark_node_parent(node);
                ++visits_;
                const std::int64_t start = list ? cmark_node_get_list_start(list) : 1;
                // An ordered list counts from its written start: after a start of 3, the second
                // item has index 1 and number 4. Bullet items count from 1.
                c.ordinal = (list && cmark_node_get_list_type(list) == CMARK_ORDERED_LIST ? start : 1) + childIndex;
                break;
            }
            case Kind::codeBlock: {
                const char* info = cmark_node_get_fence_info(node);
                // Only the first word names the language: "cpp numbered" gives "cpp". An empty
                // info string leaves the hint unset.
                const QString hint = QString::fromUtf8(info ? info : "").trimmed().section(u' ', 0, 0);
                if (!hint.isEmpty()) c.languageHint = hint;
                break;
            }
            case Kind::table:
                c.columns = cmark_gfm_extensions_get_table_columns(node);
                break;
            case Kind::tableCell:
                c.column = childIndex;
                break;
            default:
                break;
        }
        doc_.components.push_back(std::move(c));
        // Pointers to the component itself need its final address, so they are set after the push.
        // Appending to a deque does not move the elements already in it.
        Component* added = &doc_.components.back();
        switch (kind) {
            case Kind::orderedList:
            case Kind::unorderedList:
                ++added->listDepth;
                added->innermostList = added;
                break;
            case Kind::listItem:
                added->innermostItem = added;
                break;
            case Kind::blockQuote:
                added->quoted = true;
                break;
            case Kind::table:
                added->table_ = added;
                break;
            case Kind::tableHeaderRow:
            case Kind::tableRow:
                added->row = added;
                break;
            case Kind::tableCell:
                added->cell = added;
                break;
            default:
                break;
        }
        current_ = added;
        stack_.push_back({true, doc_.runs.size()});
    }

    void close() {
        if (stack_.empty()) return;
        const Open top = stack_.back();
        stack_.pop_back();
        // A block beyond the depth limit never became current, so leaving it must not step to the
        // parent.
        if (top.pushed && current_) current_ = current_->parent;
    }

    // For blocks that may be empty. An item whose paragraph had text has gained runs since it was
    // opened and gets no more; a lone "-" has gained none, so an empty run keeps it in the list.
    // The run is emitted before close(), while current_ is still that block.
    void closeKeepingEmpty() {
        if (!stack_.empty() && stack_.back().pushed && doc_.runs.size() == stack_.back().runsAtOpen) emitRun(QString());
        close();
    }

    Run makeRun(const QString& text) const {
        Run run;
        run.text = text;
        run.intent = current_;
        run.emphasized = emphasis_ > 0;
        run.stronglyEmphasized = strong_ > 0;
        run.code = code_ > 0;
        run.strikethrough = strike_ > 0;
        if (!links_.empty()) run.link = links_.back();
        return run;
    }

    void emitRun(const QString& text) { doc_.runs.push_back(makeRun(text)); }

    Document& doc_;
    const Component* current_ = nullptr;
    std::vector<Open> stack_;
    std::vector<std::int64_t> childCounts_;
    std::uint64_t visits_ = 0;
    std::int64_t nextIdentity_ = 0;
    // Counters, not flags: marks can nest, and leaving the inner one must not end the outer.
    int emphasis_ = 0;
    int strong_ = 0;
    int code_ = 0;
    int strike_ = 0;
    std::vector<QString> links_;
    int imageDepth_ = 0;
    QString imageURL_;
    QString alt_;
};

}  // namespace

std::optional<Document> parse(const QString& markdown, WalkCost* cost) {
    // Registration changes state shared by the whole process, so it runs once however many threads
    // parse.
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });

    std::unique_ptr<cmark_parser, ParserCloser> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (!parser) return std::nullopt;
    for (const char* name : {"table", "strikethrough"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    std::unique_ptr<cmark_node, NodeCloser> root(cmark_parser_finish(parser.get()));
    if (!root) return std::nullopt;

    Document doc;
    Walker walker(doc);
    // Declared after the root, so the iterator is released before the tree it walks.
    std::unique_ptr<cmark_iter, IterCloser> iter(cmark_iter_new(root.get()));
    for (cmark_event_type ev = cmark_iter_next(iter.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (ev == CMARK_EVENT_ENTER) {
            walker.enter(node);  // leaf nodes are reported once, on entry
        } else if (ev == CMARK_EVENT_EXIT) {
            walker.exit(node);
        }
    }
    if (cost) cost->nodeVisits = walker.visits();
    // Moved, not copied: the deque hands over its storage, so the pointers into it stay valid.
    return doc;
}

}  // namespace zelk::MarkdownParser
