#pragma once
// The fast reading of the two large parts of a workbook (worksheets, shared strings): a
// tokenizer over UTF-8 bytes fed in pieces as they are inflated, for the plain XML these
// parts are written in. It takes elements, attributes, character and the five predefined
// entity references, comments, processing instructions and namespace declarations on the
// root element, and checks what it takes as a conforming parser does (names, quoting,
// nesting, UTF-8, the characters XML allows, one root). Anything else (CDATA sections, a
// document type, other entities, namespace declarations below the root, another encoding)
// it does not take: scan() then answers false and the caller reads the part with the full
// parser (OOXMLSAX), which also gives malformed parts their error. A part it takes gives
// the handler the events the full parser would give, with names resolved to the same
// canonical form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::XmlScan {

// The elements the spreadsheet readers act on, by canonical name ("x:c" and so on).
enum class Tag : std::uint8_t { other, row, c, v, is, t, rPh, si, col };

struct Attribute {
    // Unprefixed attributes only; prefixed ones are checked but not handed on.
    std::string_view name;
    // Entity references resolved.
    std::string_view value;
};

class Handler {
public:
    virtual ~Handler() = default;
    virtual void start(Tag tag, const std::vector<Attribute>& attributes) = 0;
    virtual void end(Tag tag) = 0;
    // Character data in UTF-8, line ends normalised, references resolved; one element's
    // text may come in several pieces.
    virtual void text(std::string_view utf8) = 0;
};

// Where a scan stands between two pieces of markup inside the root: the open elements and
// the namespaces in scope. A part may be read in stretches, each by a scanner of its own that
// starts from the context the stretch before it ended in.
struct Context {
    std::vector<std::string> open;  // names of the open elements as written, the root first
    std::string defaultUri;
    bool hasDefault = false;
    std::vector<std::pair<std::string, std::string>> prefixes;  // sorted by prefix
    bool operator==(const Context&) const = default;
};

class Scanner {
public:
    explicit Scanner(Handler& handler);
    // A scanner inside the open elements of `from`: what it is fed continues what the scanner
    // that gave `from` was fed. Its events are those that scanner would have given.
    Scanner(Handler& handler, const Context& from);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The next piece of the part. False: the part is not one this scanner takes (or is not
    // well-formed); the handler may have seen events of its start and must be discarded.
    bool feed(const char* data, std::size_t size);
    // The end of the part: false unless it held exactly one complete root element.
    bool finish();
    // The context after what was fed so far, when it was taken and ends between two pieces of
    // markup inside the root (nothing held over); nothing otherwise.
    std::optional<Context> context() const;

private:
    struct State;
    State* state_;
};

}  // namespace zelk::XmlScan
