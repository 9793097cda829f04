/*
 * Builds a tree of XNode values from parser events and searches it. Both parse overloads go
 * through build, which keeps a stack of open elements: a start event adds a node below the
 * innermost one, text is appended to it, and an end event closes it. A watch sees each event
 * before the tree grows, so it can stop a costly part early. The searches return pointers into the
 * tree, which hold only while the tree is neither changed nor destroyed.
 */
#include "ZelkOffice/Package/XNode.h"

#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"

namespace zelk {
namespace {

void collect(const XNode& node, const QString& tag, std::vector<const XNode*>& out) {
    for (const XNode& child : node.children) {
        if (child.tag == tag) out.push_back(&child);
        // A matching child is searched as well, after it has been added itself; this gives
        // document order and keeps matches nested in matches.
        collect(child, tag, out);
    }
}

const XNode* findFirst(const XNode& node, const QString& tag) {
    for (const XNode& child : node.children) {
        if (child.tag == tag) return &child;
        if (const XNode* found = findFirst(child, tag)) return found;
    }
    return nullptr;
}

}  // namespace

namespace {

// Builds the tree from a parse that `run` starts on the parser it is given.
XNode build(const QString& part, const XNode::Watch& watch, const std::function<void(OOXMLSAX&)>& run) {
    XNode root;
    bool haveRoot = false;
    // The open elements, innermost last; the depth limit of the parser bounds it.
    std::vector<XNode*> open;

    OOXMLSAX sax;
    sax.onStart = [&](const QString& name, const XAttributes& attrs) {
        if (watch.element) watch.element(name);
        XNode* node;
        if (open.empty()) {
            // Well-formed XML has one root; the parser refuses a second.
            node = &root;
            haveRoot = true;
        } else {
            // Growing this vector may move its elements, but the earlier siblings are closed by
            // now and no longer on the stack. The pointers in open therefore stay valid.
            node = &open.back()->children.emplace_back();
        }
        node->tag = name;
        node->attrs = attrs;
        open.push_back(node);
    };
    sax.onEnd = [&](const QString&) {
        if (!open.empty()) open.pop_back();
    };
    sax.onText = [&](const QString& text) {
        if (open.empty()) return;
        if (watch.text) watch.text(open.back()->tag, text);
        // Text is appended because one element can receive several pieces, for example before and
        // after a child; "a", a child and "b" leave "ab" here.
        open.back()->text += text;
    };
    try {
        run(sax);
    } catch (const OfficeError& e) {
        // A part that fails before its first element holds no elements at all.
        if (!haveRoot && e.kind() == OfficeError::Kind::malformedXML &&
            e.detail() != QLatin1String("DOCTYPE is not allowed")) {
            // A refused DOCTYPE also comes before the root element, but it is rethrown with its
            // own message instead of being reported as an empty document.
            throw OfficeError::malformedXML(part, QStringLiteral("empty document"));
        }
        throw;
    }
    if (!haveRoot) throw OfficeError::malformedXML(part, QStringLiteral("empty document"));
    return root;
}

}  // namespace

XNode XNode::parse(const QByteArray& data, const QString& part) {
    return build(part, {}, [&](OOXMLSAX& sax) { sax.parse(data, part); });
}

XNode XNode::parse(const ZipReader& zip, const ZipEntry& entry, const QString& part, const Watch& watch) {
    return build(part, watch, [&](OOXMLSAX& sax) { sax.parse(zip, entry, part); });
}

const XNode* XNode::child(const QString& name) const {
    for (const XNode& c : children) {
        if (c.tag == name) return &c;
    }
    return nullptr;
}

std::vector<const XNode*> XNode::childrenNamed(const QString& name) const {
    std::vector<const XNode*> out;
    for (const XNode& c : children) {
        if (c.tag == name) out.push_back(&c);
    }
    return out;
}

std::vector<const XNode*> XNode::descendants(const QString& name) const {
    std::vector<const XNode*> out;
    collect(*this, name, out);
    return out;
}

const XNode* XNode::firstDescendant(const QString& name) const { return findFirst(*this, name); }

QString XNode::allText(const QString& name) const {
    QString out;
    // Each node's text holds only its own characters, so a match nested in another match adds its
    // text once.
    for (const XNode* node : descendants(name)) out += node->text;
    return out;
}

}  // namespace zelk
