// What a screen reader is told about the prompts and the editor windows: every button,
// field, tool button and menu item is named by the text it shows, an icon-only button by
// its tooltip, so that it can be found by what a sighted user reads.
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorWindows.h"
#include "ZelkEditors/Framework/ToolBar.h"

#include "EditorTestSupport.h"
#include "support/PdfFixtures.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace zelk {
namespace {

using testing::FakeRunner;
using testing::u8;

// The text a control shows: a field's placeholder, a button's label, or the tooltip of a
// button that shows only a picture.
QString shownLabel(QObject* object) {
    // The placeholder is used rather than the typed text, so the label stays the same whatever the
    // field holds.
    if (auto* field = qobject_cast<QLineEdit*>(object)) return field->placeholderText();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        QString label = button->text();
        // Qt marks the access key with an ampersand that is not part of the accessible name:
        // "&Save" is compared as "Save".
        label.remove(QLatin1Char('&'));
        return label.isEmpty() ? button->toolTip() : label;
    }
    // Any other object has no label known here. The empty string makes the prompt test fail, so a
    // new kind of control has to be added above.
    return QString();
}

// Pairs two independent sources: the label comes from the widget's own properties, the name from
// Qt's accessibility layer. The tests are worth something because neither is derived from the
// other.
struct Named {
    QString label;
    QString name;
};

// Every control of the accessible tree below `root` that a user presses or types into.
void collect(QAccessibleInterface* node, std::vector<Named>& found, int depth = 0) {
    // The null check covers both a failed query for the root and a child() that returns nothing.
    // The depth limit ends the walk should the tree be very deep or lead back into itself.
    if (!node || depth > 30) return;
    const QAccessible::Role role = node->role();
    // Other roles, such as plain labels and containers, are not recorded, but their children are
    // still visited below.
    const bool control = role == QAccessible::PushButton || role == QAccessible::EditableText ||
                         role == QAccessible::ButtonMenu || role == QAccessible::CheckBox;
    // An accessible node need not have a QObject behind it. Without one there is no shown label to
    // compare, so the node is passed over.
    if (control && node->object()) found.push_back({shownLabel(node->object()), node->text(QAccessible::Name)});
    // A parent is recorded before its children and children go by index, so the list has a fixed
    // order that the tests can compare as a whole.
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), found, depth + 1);
}

// The items of a menu bar and its menus, as a screen reader lists them.
void collectMenu(QWidget* menu, std::vector<Named>& found) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    // Ends this function alone, which must return void for it; the caller carries on with the
    // failure recorded.
    ASSERT_TRUE(node);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* item = node->child(i);
        if (!item || item->role() == QAccessible::Separator) continue;
        // An item is recorded through its QAction, and one without an action is skipped silently.
        // The count of 13 in the menu test is what reveals an item lost here.
        auto* action = qobject_cast<QAction*>(item->object());
        if (!action || action->isSeparator()) continue;
        QString label = action->text();
        label.remove(QLatin1Char('&'));
        found.push_back({label, item->text(QAccessible::Name)});
        // The title is already recorded when its menu is entered, so titles count as entries of
        // their own.
        if (action->menu()) collectMenu(action->menu(), found);
    }
}

// Opens windows through a real coordinator whose runner is a fake, with the files in a temporary
// folder.
class AccessibleNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The coordinator gets a plain pointer to runner_, so runner_ has to outlive it.
        // TearDown() releases the coordinator first, and the order of the members would do the
        // same.
        coordinator_ = std::make_unique<EditorCoordinator>(&runner_);
    }
    void TearDown() override { coordinator_.reset(); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
    // write the test goes on with the path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path, bytes));
        return path;
    }

    // Takes the last panel of the list as the one just opened and waits for it to be shown and
    // active. Returns null if nothing opened, so callers assert the result before using it.
    EditorPanel* open(const QString& action, const QString& path) {
        EXPECT_TRUE(coordinator_->open(action, {path}, Rect(200, 400, 2, 2)));
        if (coordinator_->openPanels().empty()) return nullptr;
        EditorPanel* panel = coordinator_->openPanels().back();
        EXPECT_TRUE(testing::showActive(panel));
        return panel;
    }

    QTemporaryDir dir_;
    FakeRunner runner_;
    std::unique_ptr<EditorCoordinator> coordinator_;
};

TEST_F(AccessibleNames, EveryControlOfThePromptsIsNamedByItsLabel) {
    const QString pdf = file(QStringLiteral("a.pdf"), testing::pdfOfPages({testing::textPage(200, 200, "A")}));
    const QString jpeg =
        file(QStringLiteral("a.jpg"), testpictures::encoded(testpictures::filled(40, 30, Qt::red), "JPEG"));
    // The names stand in the order collect() meets them: the fields first, then cancel, then the
    // button that carries the action out.
    const struct {
        const char* action;
        QString file;
        std::vector<QString> names;
    } cases[] = {
        {"edit.password", pdf, {u8("パスワード"), u8("確認のためもう一度"), u8("キャンセル"), u8("設定")}},
        {"edit.watermark", pdf, {u8("例: 社外秘"), u8("キャンセル"), u8("入れる")}},
        {"edit.resize", jpeg, {u8("幅"), u8("高さ"), u8("キャンセル"), u8("サイズ変更")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EditorPanel* panel = open(QString::fromLatin1(c.action), c.file);
        ASSERT_TRUE(panel);
        std::vector<Named> found;
        collect(QAccessible::queryAccessibleInterface(panel), found);
        std::vector<QString> names;
        for (const Named& control : found) {
            // Tested on its own, because an empty label and an empty name would pass the
            // comparison that follows.
            EXPECT_FALSE(control.label.isEmpty());
            EXPECT_EQ(control.name, control.label);
            names.push_back(control.name);
        }
        EXPECT_EQ(names, c.names) << "every control, in the order Tab reaches them";
        panel->closePanel();
    }
}

TEST_F(AccessibleNames, AnEditorsToolButtonsAndMenuItemsAreNamedByTheirTooltipsAndTitles) {
    // Replaces the PDF editor with a small window of known controls. It has to be registered
    // before open(). The builder ignores the file it is given, so a bare "%PDF-1.4" is enough
    // content.
    coordinator_->registerEditor(EditorWindow::pdfEditor, [](const QString&, std::optional<EditorMode>,
                                                             EditorCoordinator&) {
        auto* panel = new EditorPanel(QSize(480, 300), QStringLiteral("doc.pdf"));
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* row = new EditorToolRow(content);
        // The tool button shows a picture and has no text, so shownLabel() falls back to its
        // tooltip. Its callback may be null because nothing is clicked here.
        row->add(new ToolButton(QStringLiteral("crop"), u8("切り抜き"), nullptr, row));
        row->add(new ToolSeparator(row));
        row->add(new ToolButton(QStringLiteral("rotate.right"), u8("右に回転"), nullptr, row));
        row->add(new QPushButton(u8("保存"), row));
        layout->addWidget(row);
        panel->setContent(content);
        return panel;
    });
    EditorPanel* panel = open(QStringLiteral("edit.open"), file(QStringLiteral("doc.pdf"), "%PDF-1.4"));
    ASSERT_TRUE(panel);
    std::vector<Named> found;
    // Starts at the content, not at the panel, so that controls belonging to the window itself
    // stay out of the list.
    collect(QAccessible::queryAccessibleInterface(panel->content()), found);
    std::vector<QString> names;
    for (const Named& control : found) {
        EXPECT_EQ(control.name, control.label);
        names.push_back(control.name);
    }
    // The separator between the tool buttons must not turn up as a control.
    EXPECT_EQ(names, (std::vector<QString>{u8("切り抜き"), u8("右に回転"), u8("保存")}));

    ASSERT_TRUE(panel->menuBar());
    std::vector<Named> items;
    collectMenu(panel->menuBar(), items);
    EXPECT_EQ(items.size(), 13u) << "the three menus and their ten items";
    for (const Named& item : items) {
        EXPECT_FALSE(item.label.isEmpty());
        EXPECT_EQ(item.name, item.label);
    }
}

// 保存 saves when a screen reader presses it, and its arrow offers コピーとして保存: the
// editors' save buttons answer both actions, not only the menu's.
TEST_F(AccessibleNames, TheSaveButtonOfEveryEditorIsPressedAndOpensItsMenuForAScreenReader) {
    // The real editors are needed here, since their own save buttons are what is tested.
    EditorWindows::registerAll(*coordinator_);
    const struct {
        const char* action;
        QString file;
    } cases[] = {
        {"edit.open", file(QStringLiteral("a.txt"), "text\n")},
        {"edit.open", file(QStringLiteral("a.png"), testpictures::encoded(testpictures::filled(40, 30, Qt::red)))},
        {"edit.pages", file(QStringLiteral("a.pdf"), testing::pdfOfPages({testing::textPage(200, 200, "A")}))},
    };
    // The three files lead to the text, image and PDF editors in turn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EditorPanel* panel = open(QString::fromLatin1(c.action), c.file);
        ASSERT_TRUE(panel);
        QToolButton* save = nullptr;
        // Both conditions matter: the text alone could match a button without the menu that the
        // second action has to open.
        for (QToolButton* button : panel->findChildren<QToolButton*>())
            if (button->text() == u8("保存") && button->menu()) save = button;
        ASSERT_TRUE(save);
        save->setEnabled(true);  // as once the document is edited
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(save);
        ASSERT_TRUE(node && node->actionInterface());
        EXPECT_EQ(node->text(QAccessible::Name), u8("保存"));
        const QStringList actions = node->actionInterface()->actionNames();
        EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction())) << actions.join(u',').toStdString();
        EXPECT_TRUE(actions.contains(QAccessibleActionInterface::showMenuAction()));
        // The press is the button's click (what the click saves is the editors' own tests').
        QObject::disconnect(save, &QToolButton::clicked, nullptr, nullptr);
        // Counting starts after every earlier connection of the signal is cut, so the press saves
        // nothing and reaches this counter alone.
        int clicks = 0;
        QObject::connect(save, &QToolButton::clicked, save, [&] { ++clicks; });
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Waits up to five seconds, because the press may be carried out only once the event loop
        // runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
        panel->closePanel();
    }
}

}  // namespace
}  // namespace zelk
