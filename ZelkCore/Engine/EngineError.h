#pragma once
// How an engine action fails. `cancelled` is not a failure for the runner (it hides its
// notice); every other kind is shown as one.

#include <QString>

#include <exception>
#include <string>

namespace zelk {

class EngineError : public std::exception {
public:
    enum class Kind { unsupported, failed, nothingToDo, cancelled, noGain };

    // `what` names the combination, for example "word → Excel に変換"; it may be empty.
    static EngineError unsupported(QString what = {}) { return {Kind::unsupported, std::move(what)}; }
    // `message` is already localised and is shown unchanged.
    static EngineError failed(QString message) { return {Kind::failed, std::move(message)}; }
    static EngineError nothingToDo() { return {Kind::nothingToDo, {}}; }
    static EngineError cancelled() { return {Kind::cancelled, {}}; }
    static EngineError noGain() { return {Kind::noGain, {}}; }

    Kind kind() const { return kind_; }
    // The ready message of `failed`, the combination of `unsupported`, else empty.
    const QString& message() const { return message_; }

    const char* what() const noexcept override { return what_.c_str(); }

private:
    EngineError(Kind kind, QString message);

    Kind kind_;
    QString message_;
    std::string what_;
};

}  // namespace zelk
