/*
 * Drives a real GeneralPage over a throwaway settings store and checks both directions: clicks and
 * slider moves must reach the store, and changes made in the store must show on the page. Another
 * concern is what must not happen, such as writing on show, rewriting odd stored values or
 * announcing settings that need no announcement. The last three tests leave the page aside and
 * cover LocalState, whose copies and bindings share one box holding the value.
 */
#include "SettingsWindowTestsSupport.h"

#include "ZelkApp/Base/LoginItem.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/Base/ViewState.h"
#include "ZelkApp/SettingsWindow/GeneralPage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <functional>

namespace zelk {
namespace {

using testing::TempSettings;

// A click on the box's indicator, where the user clicks.
void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

TEST(GeneralPage, EachToggleWritesItsSettingAtOnce) {
    struct Case {
        const char* name;
        std::function<QCheckBox*(GeneralPage&)> toggle;
        std::function<bool(const Settings&)> value;
        const char* key;
        bool announces;
    };
    // The accessors are member function pointers, which std::function calls with the page or the
    // settings as the object.
    const Case cases[] = {
        {"menu bar icon", &GeneralPage::trayIconToggle, &Settings::showMenuBarIcon, "showMenuBarIcon", true},
        {"press-and-hold", &GeneralPage::pressToggle, &Settings::pressEnabled, "pressEnabled", true},
        // The store announces this one too, so that the running press monitor follows it.
        {"also in windows", &GeneralPage::pressInWindowsToggle, &Settings::pressInWindows, "pressInWindows", true},
        {"place next to original", &GeneralPage::placeToggle, &Settings::placeNextToOriginal, "placeNextToOriginal",
         false},
        {"select results", &GeneralPage::revealToggle, &Settings::revealOutputs, "revealOutputs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, since the check that nothing is stored yet would fail after
        // an earlier click had written.
        TempSettings temp;
        Settings& s = *temp.settings;
        GeneralPage page(s, false);
        page.show();
        QCheckBox* box = c.toggle(page);
        const bool before = c.value(s);
        EXPECT_EQ(box->isChecked(), before);
        EXPECT_FALSE(s.isStored(QString::fromLatin1(c.key))) << "showing the page writes nothing";

        // The spy starts after the page is shown, so it counts only what the click causes.
        QSignalSpy posted(&s, &Settings::zelkSettingsChanged);
        click(box);
        EXPECT_EQ(c.value(s), !before);
        EXPECT_TRUE(s.isStored(QString::fromLatin1(c.key)));
        EXPECT_EQ(posted.count(), c.announces ? 1 : 0);
    }
}

TEST(GeneralPage, LoginToggleRegistersAndRemovesTheAutostartEntry) {
    TempSettings temp;
    const QString entry = LoginItem::entryPath(temp.autostartFolder());
    {
        GeneralPage page(*temp.settings, false);
        page.show();
        EXPECT_FALSE(page.launchAtLoginToggle()->isChecked());
        EXPECT_FALSE(QFileInfo::exists(entry)) << "showing the page does not touch the login item";

        click(page.launchAtLoginToggle());
        EXPECT_TRUE(QFileInfo::exists(entry));
        EXPECT_TRUE(page.launchAtLogin().wrappedValue());
        click(page.launchAtLoginToggle());
        EXPECT_FALSE(QFileInfo::exists(entry));
        EXPECT_FALSE(page.launchAtLogin().wrappedValue());
    }

    // Built with the entry registered: the toggle starts on and the entry is left alone.
    LoginItem::registerApp(temp.autostartFolder(), QStringLiteral("/opt/other/vantrel"));
    // The entry was registered with a different program path, so a page that registered itself
    // again would change these bytes.
    const QByteArray kept = [&] {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The second argument is the login state the toggle starts with, read here from the entry just
    // registered.
    GeneralPage page(*temp.settings, temp.settings->launchAtLogin());
    page.show();
    EXPECT_TRUE(page.launchAtLoginToggle()->isChecked());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kept);
}

TEST(GeneralPage, PressControlsFollowTheSwitchAndKeepTheirValues) {
    TempSettings temp;
    Settings& s = *temp.settings;
    s.setPressInWindows(false);
    // 0.65 differs from the default of 0.5, so a control that fell back to its default while
    // disabled would be noticed.
    s.setPressDelay(0.65);
    GeneralPage page(s, false);
    page.show();
    EXPECT_TRUE(page.pressInWindowsToggle()->isEnabled());
    EXPECT_TRUE(page.delayRow()->isEnabled());

    // Switched off elsewhere (the status menu): the page follows at once.
    s.setPressEnabled(false);
    EXPECT_FALSE(page.pressToggle()->isChecked());
    EXPECT_FALSE(page.pressInWindowsToggle()->isEnabled());
    EXPECT_FALSE(page.delaySlider()->isEnabled());
    // A disabled box ignores the click, so the stored value has to stay false.
    click(page.pressInWindowsToggle());
    EXPECT_FALSE(s.pressInWindows());

    click(page.pressToggle());
    EXPECT_TRUE(s.pressEnabled());
    EXPECT_TRUE(page.pressInWindowsToggle()->isEnabled());
    EXPECT_FALSE(page.pressInWindowsToggle()->isChecked());
    EXPECT_EQ(page.delaySlider()->value(), GeneralPage::sliderPosition(0.65));
    EXPECT_DOUBLE_EQ(s.pressDelay(), 0.65);
}

TEST(GeneralPage, HoldDurationMovesInSteps) {
    TempSettings temp;
    Settings& s = *temp.settings;
    GeneralPage page(s, false);
    page.show();
    EXPECT_EQ(page.delaySlider()->value(), GeneralPage::sliderPosition(0.5));
    EXPECT_EQ(page.delayLabel()->text(), StatusStrings::format("%.2f 秒", {0.5}));
    EXPECT_TRUE(page.delayLabel()->text().startsWith(QLatin1String("0.50 ")));

    struct Case {
        const char* name;
        int position;
        double seconds;
        const char* shown;
    };
    // Position p stands for 0.30 + 0.05 * p seconds, so 3 gives 0.45 and the default of 0.5 sits
    // at position 4.
    const Case cases[] = {
        {"shortest", 0, 0.30, "0.30"},
        {"one step", 1, 0.35, "0.35"},
        {"the middle", 3, 0.45, "0.45"},
        {"longest", 10, 0.80, "0.80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.delaySlider()->setValue(c.position);
        // This is an exact comparison: the stored number must equal the literal, with no rounding
        // residue from the step arithmetic.
        EXPECT_EQ(s.pressDelay(), c.seconds);
        EXPECT_TRUE(page.delayLabel()->text().startsWith(QLatin1String(c.shown)));
    }
    // The slider clamps to its maximum, so position 11 stays at 10 and the setting at 0.80.
    page.delaySlider()->setValue(11);
    EXPECT_EQ(page.delaySlider()->value(), 10);
    EXPECT_EQ(s.pressDelay(), 0.80);
}

TEST(GeneralPage, StoredValuesOutsideTheControlsAreShownNotRewritten) {
    TempSettings temp;
    Settings& s = *temp.settings;
    GeneralPage page(s, false);
    page.show();
    // 5.0 lies beyond the slider's end at 0.80. Moving the slider there to follow the store must
    // not write 0.80 back, while the label still tells the true value.
    s.setPressDelay(5.0);
    s.setImageDPI(20.0);
    EXPECT_EQ(page.delaySlider()->value(), GeneralPage::kDelaySteps);
    EXPECT_TRUE(page.delayLabel()->text().startsWith(QLatin1String("5.00")));
    // An index of -1 means that no entry is selected, because 20 dpi is not among the four
    // choices.
    EXPECT_EQ(page.dpiPicker()->currentIndex(), -1);
    EXPECT_EQ(s.pressDelay(), 5.0);
    EXPECT_EQ(s.imageDPI(), 20.0);
}

TEST(GeneralPage, ResolutionPicker) {
    TempSettings temp;
    Settings& s = *temp.settings;
    GeneralPage page(s, false);
    page.show();
    QComboBox* picker = page.dpiPicker();
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("72 dpi"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("150 dpi"));
    EXPECT_EQ(picker->itemText(2), StatusStrings::text("200 dpi (標準)"));
    EXPECT_EQ(picker->itemText(3), QStringLiteral("300 dpi"));

    QSignalSpy posted(&s, &Settings::zelkSettingsChanged);
    struct Case {
        const char* name;
        int index;
        double dpi;
    };
    // The default comes second so that picking it is a real change, as the picker already starts
    // at index 2.
    for (const Case& c : {Case{"150", 1, 150}, Case{"default", 2, 200}, Case{"72", 0, 72}, Case{"300", 3, 300}}) {
        SCOPED_TRACE(c.name);
        picker->setCurrentIndex(c.index);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the test emits it by hand.
        emit picker->activated(c.index);
        EXPECT_EQ(s.imageDPI(), c.dpi);
    }
    EXPECT_EQ(posted.count(), 0);
}

// The page's own state cell.
TEST(LocalState, BoxIsMadeOnceFromTheFirstInitialValueAndShared) {
    LocalState<bool> state(true);
    // The copy is taken before any box exists. It must still end up with the same box, so the
    // handles have to share the place where the box is later kept.
    LocalState<bool> copy = state;  // the same view identity
    EXPECT_FALSE(state.hasBox());
    copy.setWrappedValue(false);
    EXPECT_TRUE(state.hasBox());
    EXPECT_FALSE(state.wrappedValue());
    EXPECT_EQ(&state.box(), &copy.box());

    LocalState<bool> other(true);  // another view of the same kind
    EXPECT_TRUE(other.wrappedValue());
    EXPECT_NE(&other.box(), &state.box());
}

TEST(LocalState, EveryWriteNotifiesBeforeTheValueChanges) {
    LocalState<QString> state(QStringLiteral("a"));
    std::vector<QString> seen;
    // The handler reads the value during the signal and so records the old one: first a, then b
    // for the second write.
    QObject::connect(&state.box(), &StateBoxSignals::willChange, [&] { seen.push_back(state.wrappedValue()); });
    state.setWrappedValue(QStringLiteral("b"));
    state.setWrappedValue(QStringLiteral("b"));  // the same value still notifies
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(LocalState, BindingReadsAndWritesTheBoxOfItsView) {
    // The handle dies when the lambda returns, so the binding itself has to keep the box alive.
    Binding<int> binding = [] {
        LocalState<int> state(3);
        return state.projectedValue();  // outlives the handle it came from
    }();
    EXPECT_EQ(binding.get(), 3);
    binding.set(7);
    EXPECT_EQ(binding.get(), 7);

    LocalState<int> state(1);
    Binding<int> first = state.projectedValue();
    state.setWrappedValue(5);
    EXPECT_EQ(first.get(), 5);
    first.set(9);
    EXPECT_EQ(state.wrappedValue(), 9);
}

}  // namespace
}  // namespace zelk
