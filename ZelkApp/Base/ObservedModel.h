#pragma once
// The base of the models the windows draw from: a setter writes its field through update(),
// which emits changed() only when the value changes. Main thread only.

#include <QObject>

namespace zelk {

class ObservedModel : public QObject {
    Q_OBJECT

public:
    explicit ObservedModel(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void changed();

protected:
    template <typename T>
    void update(T& field, const T& value) {
        if (field == value) return;
        field = value;
        emit changed();
    }
};

}  // namespace zelk
