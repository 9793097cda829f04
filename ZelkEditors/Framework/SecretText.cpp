#include "ZelkEditors/Framework/SecretText.h"

#include <QLineEdit>

#include <cstring>

namespace zelk::SecretText {

void wipe(QString& text) {
    // Writing through the shared storage is the point: every copy of these characters goes.
    if (!text.isEmpty() && text.data_ptr().isMutable()) {
        // explicit_bzero is not left out as a dead store.
        explicit_bzero(const_cast<QChar*>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}

void wipe(QLineEdit& field) {
    // The field hands out its own storage; overwriting it blanks the field's copy too.
    QString shown = field.text();
    wipe(shown);
    // Setting the text (rather than clearing it) also drops the field's undo record.
    field.setText(QString());
}

QString detachedCopy(const QString& text) {
    if (text.isEmpty()) return QString();
    return QString(text.constData(), text.size());
}

}  // namespace zelk::SecretText
