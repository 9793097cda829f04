/*
 * Builds a push button with a menu arrow and gives it an accessible interface of its own. The
 * first button created installs a factory with Qt, which consults it when the interface of a
 * widget is wanted; press and show-menu then reach the button as queued calls to click() and
 * showMenu().
 */
#include "ZelkEditors/Framework/SplitButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace zelk {

namespace {

class SplitButtonAccessible : public QAccessibleWidget {
public:
    explicit SplitButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text which) const override {
        // Applies only while no accessible name is set. The & that marks a shortcut letter is
        // taken out, so "&Save" is read as "Save".
        if (which == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString label = button()->text();
            return label.remove(QLatin1Char('&'));
        }
        return QAccessibleWidget::text(which);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction() << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    // After the call returns: what the button starts may ask a question of its own, and the
    // screen reader waits for the answer to its call.
    void doAction(const QString& action) override {
        if (!widget()->isEnabled()) return;
        // The button can be deleted before the queued call runs; the pointer is then null and the
        // call does nothing.
        QPointer<QToolButton> target = button();
        if (action == pressAction())
            QMetaObject::invokeMethod(target, [target] { if (target) target->click(); }, Qt::QueuedConnection);
        else if (action == showMenuAction())
            QMetaObject::invokeMethod(target, [target] { if (target) target->showMenu(); }, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* splitButtonAccessible(const QString& className, QObject* object) {
    // Null leaves the object to other factories. The text must match the class's full name,
    // namespace included.
    if (className == QLatin1String("zelk::SplitButton") && object && object->isWidgetType())
        return new SplitButtonAccessible(static_cast<QToolButton*>(object));
    return nullptr;
}

}  // namespace

SplitButton::SplitButton(const QString& label, QWidget* parent) : QToolButton(parent) {
    // A static's initialiser runs once, so later buttons do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(splitButtonAccessible);
        return true;
    }();
    (void)installed;
    setText(label);
    setAccessibleName(label);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setPopupMode(QToolButton::MenuButtonPopup);
    setFocusPolicy(Qt::TabFocus);
}

}  // namespace zelk
