#pragma once
// A parsed OOXML part as a tree of elements with canonical prefixed names (see NS.h):
// "w:p", "x:row", "r:id". Unprefixed attributes keep their plain names.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zelk {

class ZipReader;
struct ZipEntry;

// Attribute name to value, in document order; a name occurs once (the first wins when two
// namespaces of one canonical prefix give the same name).
class XAttributes {
public:
    using Item = std::pair<QString, QString>;

    std::optional<QString> value(const QString& name) const {
        for (const Item& item : items_) {
            if (item.first == name) return item.second;
        }
        return std::nullopt;
    }
    bool contains(const QString& name) const { return value(name).has_value(); }
    // Keeps an existing value of the same name.
    void insert(QString name, QString value) {
        if (!contains(name)) items_.emplace_back(std::move(name), std::move(value));
    }
    void clear() { items_.clear(); }
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    bool operator==(const XAttributes&) const = default;

private:
    std::vector<Item> items_;
};

struct XNode {
    QString tag;
    XAttributes attrs;
    std::vector<XNode> children;
    // The character data directly inside this element, white space included.
    QString text;

    // Parses a part's bytes and returns the root element. Throws OfficeError::malformedXML
    // naming `part` for a document type declaration, malformed XML, an element depth over
    // OfficeLimits::maxElementDepth, or a document without elements ("empty document").
    static XNode parse(const QByteArray& data, const QString& part);

    // What a reader that bounds a part's cost sees while the part is parsed: each element as
    // it opens, and each piece of character data with the element it lies in. Either may
    // throw to stop the parse; the exception propagates unchanged.
    struct Watch {
        std::function<void(const QString& tag)> element;
        std::function<void(const QString& tag, const QString& text)> text;
    };
    // The same over a package entry as it is inflated: a part that a watch refuses is never
    // held whole. Throws what ZipReader::read throws as well.
    static XNode parse(const ZipReader& zip, const ZipEntry& entry, const QString& part, const Watch& watch = {});

    // The first direct child with the tag, or nothing.
    const XNode* child(const QString& tag) const;
    // All direct children with the tag, in document order.
    std::vector<const XNode*> childrenNamed(const QString& tag) const;
    // Every element below this one with the tag, depth first in document order; matches
    // inside matches are included.
    std::vector<const XNode*> descendants(const QString& tag) const;
    const XNode* firstDescendant(const QString& tag) const;
    // The text of every element below this one with the tag, concatenated in document order.
    QString allText(const QString& tag) const;

    // The attribute's value, or nothing.
    std::optional<QString> operator[](const QString& name) const { return attrs.value(name); }

    bool operator==(const XNode&) const = default;
};

}  // namespace zelk
