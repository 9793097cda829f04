#pragma once
// The error of document input and output: a file that cannot be opened, read or written,
// that is beyond the size a reader or the engine takes, or whose format or protection the
// system does not handle. ErrorText::describe turns it into the user's text.

#include <QString>

#include <exception>
#include <string>

namespace zelk {

class DocIOError : public std::exception {
public:
    enum class Kind { unreadable, unsupported, writeFailed, encrypted, tooLarge };

    // `fileName` is the bare name of the file (its last path component), never a path.
    static DocIOError unreadable(QString fileName) { return {Kind::unreadable, std::move(fileName)}; }
    // `what` is a short text shown in parentheses, for example a lower-cased extension.
    static DocIOError unsupported(QString what) { return {Kind::unsupported, std::move(what)}; }
    static DocIOError writeFailed(QString fileName) { return {Kind::writeFailed, std::move(fileName)}; }
    static DocIOError encrypted() { return {Kind::encrypted, QString()}; }
    // A file, or a table or document in it, beyond a fixed limit.
    static DocIOError tooLarge() { return {Kind::tooLarge, QString()}; }

    Kind kind() const { return kind_; }
    // The file name or the unsupported thing; empty for `encrypted` and `tooLarge`.
    const QString& payload() const { return payload_; }

    // "kind: payload" in UTF-8, for logs and test failures.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    DocIOError(Kind kind, QString payload);

    Kind kind_;
    QString payload_;
    std::string what_;
};

}  // namespace zelk
