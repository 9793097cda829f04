#pragma once
// What the progress and result notice shows. Callers write the fields directly; every
// field but the two callbacks emits changed() when its value changes, and the notice view
// redraws from it. Main thread only.

#include "ZelkApp/Base/ObservedModel.h"

#include <QString>

#include <functional>
#include <optional>

namespace zelk {

class HUDModel : public ObservedModel {
    Q_OBJECT

public:
    enum class State { working, done, failed };

    explicit HUDModel(QObject* parent = nullptr) : ObservedModel(parent) {}

    State state() const { return state_; }
    const QString& title() const { return title_; }
    // The second line; none shows the title alone.
    const std::optional<QString>& detail() const { return detail_; }
    // Fraction done from 0 to 1 while working; none shows the indeterminate indicator.
    std::optional<double> progress() const { return progress_; }
    bool canUndo() const { return canUndo_; }
    // Shown only when canUndo is false.
    bool canCancel() const { return canCancel_; }
    // Drives the fade and scale of the capsule.
    bool visible() const { return visible_; }

    void setState(State value) { update(state_, value); }
    void setTitle(const QString& value) { update(title_, value); }
    void setDetail(const std::optional<QString>& value) { update(detail_, value); }
    void setProgress(std::optional<double> value) { update(progress_, value); }
    void setCanUndo(bool value) { update(canUndo_, value); }
    void setCanCancel(bool value) { update(canCancel_, value); }
    void setVisible(bool value) { update(visible_, value); }

    // What the Undo and Cancel buttons call.
    std::function<void()> onUndo;
    std::function<void()> onCancel;

private:
    State state_ = State::working;
    QString title_;
    std::optional<QString> detail_;
    std::optional<double> progress_;
    bool canUndo_ = false;
    bool canCancel_ = false;
    bool visible_ = false;
};

}  // namespace zelk
