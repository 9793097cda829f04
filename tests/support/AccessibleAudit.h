#pragma once
// What a screen reader finds in a window of the running application: every control a user
// presses, picks or types into, in the order of the accessible tree (the order Tab reaches
// them in the layouts of this program), with the name it is announced by and its tooltip.
#include "support/DesktopSession.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zelk::testing {

struct AuditedControl {
    QString role;  // AT-SPI's role name ("push button", "text", "menu item" ...)
    QString name;
    QString description;
    bool focused = false;
};

// The roles of controls a user works with.
inline bool isControlRole(const QString& role) {
    static const QStringList roles{
        QStringLiteral("push button"), QStringLiteral("toggle button"),  QStringLiteral("check box"),
        QStringLiteral("radio button"), QStringLiteral("combo box"),     QStringLiteral("text"),
        QStringLiteral("entry"),        QStringLiteral("password text"), QStringLiteral("spin button"),
        QStringLiteral("slider"),       QStringLiteral("menu item"),     QStringLiteral("check menu item"),
        QStringLiteral("radio menu item"), QStringLiteral("menu"),       QStringLiteral("page tab"),
        QStringLiteral("link")};
    return roles.contains(role);
}

// The shown controls below `root`.
inline std::vector<AuditedControl> auditControls(const Accessible& root) {
    std::vector<AuditedControl> found;
    const std::function<void(const Accessible&, int)> walk = [&](const Accessible& node, int depth) {
        if (depth > 40) return;
        for (const Accessible& child : node.children()) {
            if (!child.isShowing()) continue;
            const QString role = child.roleName();
            if (isControlRole(role)) found.push_back({role, child.name(), child.description(), child.isFocused()});
            walk(child, depth + 1);
        }
    };
    walk(root, 0);
    return found;
}

// The names of `controls`, in order.
inline QStringList auditNames(const std::vector<AuditedControl>& controls) {
    QStringList names;
    for (const AuditedControl& control : controls) names << control.name;
    return names;
}

// One line per control, for a failure's message.
inline std::string auditDump(const std::vector<AuditedControl>& controls) {
    QString out;
    for (const AuditedControl& control : controls)
        out += QStringLiteral("  %1 \"%2\" tip \"%3\"%4\n")
                   .arg(control.role, control.name, control.description,
                        control.focused ? QStringLiteral(" focused") : QString());
    return out.toStdString();
}

// The whole tree below `root` (shown nodes), for a failure's message.
inline std::string auditTree(const Accessible& root) {
    QString out;
    const std::function<void(const Accessible&, int)> walk = [&](const Accessible& node, int depth) {
        if (depth > 40) return;
        for (const Accessible& child : node.children()) {
            if (!child.isShowing()) continue;
            out += QString(depth * 2, QLatin1Char(' ')) +
                   QStringLiteral("%1 \"%2\" \"%3\"%4\n")
                       .arg(child.roleName(), child.name(), child.description(),
                            child.isFocused() ? QStringLiteral(" focused") : QString());
            walk(child, depth + 1);
        }
    };
    walk(root, 0);
    return out.toStdString();
}

}  // namespace zelk::testing
