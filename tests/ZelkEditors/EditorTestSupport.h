#pragma once
// What the editor tests share: a runner that records what it is asked to do, lookups of a
// window's controls by their accessible names, and small files made by the tests.
#include "ZelkEditors/Framework/EditorActionRunner.h"
#include "ZelkEditors/Framework/EditorPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <optional>
#include <vector>

namespace zelk::testing {

class FakeRunner : public EditorActionRunner {
public:
    struct Call {
        QString action;
        std::vector<QString> files;
        Rect anchor;
        EngineOptions options;
    };
    struct Notice {
        bool done;
        QString title;
        std::optional<QString> detail;
        Rect anchor;
    };

    void perform(const QString& action, const std::vector<QString>& files, const Rect& anchor,
                 EngineOptions options) override {
        calls.push_back({action, files, anchor, std::move(options)});
    }
    void showSaveDone(const QString& message, const std::optional<QString>& detail, const Rect& anchor) override {
        notices.push_back({true, message, detail, anchor});
    }
    void showSaveFailed(const QString& title, const QString& detail, const Rect& anchor) override {
        notices.push_back({false, title, detail, anchor});
    }
    void logError(const QString& line) override { errors.push_back(line); }

    std::vector<Call> calls;
    std::vector<Notice> notices;
    std::vector<QString> errors;
};

// The shown control of type T inside `window` whose accessible name is `name`.
template <typename T>
T* control(QWidget* window, const QString& name) {
    for (T* candidate : window->findChildren<T*>()) {
        const QString accessible = candidate->accessibleName().isEmpty() ? QString() : candidate->accessibleName();
        QString label = accessible;
        if (label.isEmpty()) {
            if (auto* button = qobject_cast<QAbstractButton*>(candidate)) label = button->text();
            if (auto* text = qobject_cast<QLabel*>(candidate)) label = text->text();
        }
        if (label == name && candidate->isVisibleTo(window)) return candidate;
    }
    return nullptr;
}

inline QString u8(const char* text) { return QString::fromUtf8(text); }

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Shows the panel and waits until it has the keyboard.
inline bool showActive(EditorPanel* panel) {
    panel->present();
    return QTest::qWaitForWindowExposed(panel) && QTest::qWaitFor([&] { return QApplication::activeWindow() == panel; });
}

}  // namespace zelk::testing
