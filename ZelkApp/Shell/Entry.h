#pragma once
// The command line of vantrel. The developer switches are looked for anywhere in the list
// (the program path at position 0 included), "--snapshots" first:
//   --snapshots [folder]          pictures of the radial menu and the notices
//   --render-docx <input> <output> a DOCX laid out page by page
// "--render-docx" with fewer than two arguments after it is ignored. Anything else starts
// the application; an argument with the scheme "vantrel:" is a request to hand over.

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace zelk::Entry {

struct Normal {
    bool operator==(const Normal&) const = default;
};
struct Snapshots {
    std::optional<QString> folder;
    bool operator==(const Snapshots&) const = default;
};
struct RenderDocx {
    QString input;
    QString output;
    bool operator==(const RenderDocx&) const = default;
};
using Mode = std::variant<Normal, Snapshots, RenderDocx>;

Mode parse(const QStringList& arguments);

// The first argument after the program whose scheme is "vantrel" (in any case), if any.
std::optional<QString> requestArgument(const QStringList& arguments);

// What a second process hands to the running one: its request, else "reopen".
QString instanceMessage(const QStringList& arguments);

}  // namespace zelk::Entry
