#pragma once
// View-local state of our widgets: a value that belongs to one view, kept in a shared
// box, so that every copy of the view's state and every binding handed to a control
// reads and writes the same cell.
//
//   StateBox<T>    the cell; every write announces itself (willChange) before the new
//                  value is stored, also when the value is equal to the old one.
//   LocalState<T>  the view's handle: made with an initial value that is used only when
//                  the box is first needed; copies share that box (one view identity),
//                  separately made handles have boxes of their own.
//   Binding<T>     a two-way handle on the box for a control; it fetches the box at each
//                  read and write.
// Main thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zelk {

// The notifying half of StateBox (templates cannot declare signals).
class StateBoxSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void willChange();
};

template <typename Value>
class StateBox : public StateBoxSignals {
public:
    explicit StateBox(Value initial) : value_(std::move(initial)) {}

    const Value& value() const { return value_; }
    void setValue(Value value) {
        emit willChange();
        value_ = std::move(value);
    }

private:
    Value value_;
};

template <typename Value>
struct Binding {
    std::function<Value()> get;
    std::function<void(Value)> set;
};

template <typename Value>
class LocalState {
public:
    explicit LocalState(Value initial) : slot_(std::make_shared<Slot>(std::move(initial))) {}

    // The box of this view identity, made from the initial value on first use.
    StateBox<Value>& box() const {
        if (!slot_->box) {
            slot_->box = std::make_unique<StateBox<Value>>(std::move(*slot_->initial));
            slot_->initial.reset();
        }
        return *slot_->box;
    }
    bool hasBox() const { return slot_->box != nullptr; }

    const Value& wrappedValue() const { return box().value(); }
    // Writes go through the shared box, so a const view value may write too.
    void setWrappedValue(Value value) const { box().setValue(std::move(value)); }

    Binding<Value> projectedValue() const {
        std::shared_ptr<Slot> slot = slot_;
        LocalState handle(slot);
        return {[handle] { return handle.wrappedValue(); },
                [handle](Value value) { handle.setWrappedValue(std::move(value)); }};
    }

private:
    struct Slot {
        explicit Slot(Value value) : initial(std::move(value)) {}
        std::optional<Value> initial;
        std::unique_ptr<StateBox<Value>> box;
    };
    explicit LocalState(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

    std::shared_ptr<Slot> slot_;
};

}  // namespace zelk
