#pragma once
// The command line of vantrel. The developer switches are looked for anywhere in the list
// (the program path at position 0 included), "--snapshots" first:
//   --snapshots [folder]          pictures of the radial menu and the notices
//   --render-docx <input> <output> a DOCX laid out page by page
// "--render-docx" with fewer than two arguments after it is ignored. Anything else starts
// the application; an argument with the scheme "vantrel:" is a request to hand over.
//   --request-on-stdin            the request is the first line of standard input: the
//                                 file manager's extension hands its requests over this
//                                 way, so that their token never shows in the process's
//                                 arguments (readable by every user in /proc)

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

inline constexpr const char* kRequestOnStandardInput = "--request-on-stdin";

// The first line of what `fd` gives within `timeoutMs`, when it is a request of the scheme
// "vantrel:" of at most `maxBytes`; nothing otherwise (also when the writer sends nothing).
std::optional<QString> readRequest(int fd, int timeoutMs, qsizetype maxBytes);

// The request of this start: the one handed over on standard input when the switch is
// there, else requestArgument.
std::optional<QString> request(const QStringList& arguments, int standardInput);

}  // namespace zelk::Entry
