/*
 * Builds the page of toggles, the delay slider and the resolution picker, and ties them to
 * Settings in both directions. A change by the user goes straight to the matching Settings setter.
 * When Settings emits changed, showSettings refills the controls with their signals blocked, so
 * the refill does not come back as a write. The constructor depends on its order: create the
 * controls, show the stored values, and only then connect.
 */
#include "ZelkApp/SettingsWindow/GeneralPage.h"

#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/SettingsWindowStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

using StatusStrings::text;

// One choice of the picker. A caption marked lookedUp goes through text(), the others are shown as
// written; dpi is the value that gets stored.
struct Resolution {
    const char* caption;
    bool lookedUp;
    double dpi;
};

constexpr Resolution kResolutions[] = {
    {"72 dpi", false, 72},
    {"150 dpi", false, 150},
    {"200 dpi (標準)", true, 200},
    {"300 dpi", false, 300},
};

// The checkbox belongs to parent; the layout only places it.
QCheckBox* toggle(const QString& caption, QWidget* parent, QLayout* layout) {
    auto* box = new QCheckBox(caption, parent);
    layout->addWidget(box);
    return box;
}

}  // namespace

// Finds the nearest slider step: 0.45 s gives position 3, and 5 s gives 94, which is limited to
// 10. The clamp works on the double before the cast, so a huge value cannot overflow the int, and
// NaN or infinity is sent to 0 beforehand.
int GeneralPage::sliderPosition(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    const double steps = std::round((seconds - kDelayMin) / kDelayStep);
    return static_cast<int>(std::clamp(steps, 0.0, static_cast<double>(kDelaySteps)));
}

// The inverse of sliderPosition for positions 0 to 10. It does not limit its argument and relies
// on the slider's range for that.
double GeneralPage::sliderSeconds(int position) {
    // Whole hundredths, so that 0.3 + 3 × 0.05 is stored as 0.45 and not 0.45000000000000007.
    return std::round((kDelayMin + kDelayStep * position) * 100.0) / 100.0;
}

GeneralPage::GeneralPage(Settings& settings, bool launchAtLogin, QWidget* parent)
    : QWidget(parent), s_(settings), launchAtLogin_(launchAtLogin) {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(12);

    QGroupBox* first = SettingsWindowStyle::section(QString(), this);
    auto* firstLayout = new QVBoxLayout(first);
    launchAtLoginToggle_ = toggle(text("ログイン時に開く"), first, firstLayout);
    trayIconToggle_ = toggle(text("トレイ (トップバー) に表示"), first, firstLayout);
    form->addWidget(first);

    QGroupBox* press = SettingsWindowStyle::section(text("長押しメニュー"), this);
    auto* pressLayout = new QVBoxLayout(press);
    pressToggle_ = toggle(text("デスクトップで長押しメニューを使う"), press, pressLayout);
    pressInWindowsToggle_ = toggle(text("ファイルマネージャーのウインドウでも使う"), press, pressLayout);
    // Caption, slider and value share one widget so that showSettings can disable them together.
    delayRow_ = new QWidget(press);
    auto* delayLayout = new QHBoxLayout(delayRow_);
    delayLayout->setContentsMargins(0, 0, 0, 0);
    auto* delayCaption = new QLabel(text("押し続ける時間"), delayRow_);
    delayLayout->addWidget(delayCaption);
    delayLayout->addStretch(1);
    delaySlider_ = new QSlider(Qt::Horizontal, delayRow_);
    // The caption names the slider for a screen reader.
    delayCaption->setBuddy(delaySlider_);
    delaySlider_->setRange(0, kDelaySteps);
    delaySlider_->setSingleStep(1);
    delaySlider_->setPageStep(1);
    delaySlider_->setFixedWidth(180);
    delayLayout->addWidget(delaySlider_);
    delayLabel_ = new QLabel(delayRow_);
    delayLabel_->setFixedWidth(56);
    delayLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = delayLabel_->font();
    // Only the font families are replaced, so the label keeps its size and weight. Equal digit
    // widths keep the number steady while the slider moves.
    digits.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    delayLabel_->setFont(digits);
    SettingsWindowStyle::makeSecondary(delayLabel_);
    delayLayout->addWidget(delayLabel_);
    pressLayout->addWidget(delayRow_);
    form->addWidget(press);

    QGroupBox* output = SettingsWindowStyle::section(text("書き出し"), this);
    auto* outputLayout = new QVBoxLayout(output);
    placeToggle_ = toggle(text("デスクトップでは元のファイルの隣に並べる"), output, outputLayout);
    revealToggle_ = toggle(text("変換したファイルをファイルマネージャーで選択する"), output, outputLayout);
    auto* dpiRow = new QHBoxLayout;
    auto* dpiCaption = new QLabel(text("PDF を画像にするときの解像度"), output);
    dpiRow->addWidget(dpiCaption);
    dpiRow->addStretch(1);
    dpiPicker_ = new QComboBox(output);
    dpiCaption->setBuddy(dpiPicker_);
    // The dpi travels as item data, which is both what a selection stores and what showSettings
    // searches for.
    for (const Resolution& choice : kResolutions)
        dpiPicker_->addItem(choice.lookedUp ? text(choice.caption) : QString::fromUtf8(choice.caption), choice.dpi);
    dpiRow->addWidget(dpiPicker_);
    outputLayout->addLayout(dpiRow);
    form->addWidget(output);
    form->addStretch(1);

    // showSettings does not touch this toggle, so it gets its state here, before its signal is
    // connected.
    launchAtLoginToggle_->setChecked(launchAtLogin_.wrappedValue());
    showSettings();

    // Only a change by the user reaches the login item; the first value never does.
    connect(launchAtLoginToggle_, &QCheckBox::toggled, this, [this](bool on) {
        launchAtLogin_.setWrappedValue(on);
        s_.setLaunchAtLogin(on);
    });
    connect(trayIconToggle_, &QCheckBox::toggled, this, [this](bool on) { s_.setShowMenuBarIcon(on); });
    connect(pressToggle_, &QCheckBox::toggled, this, [this](bool on) { s_.setPressEnabled(on); });
    connect(pressInWindowsToggle_, &QCheckBox::toggled, this, [this](bool on) { s_.setPressInWindows(on); });
    // valueChanged also fires when code moves the slider, so showSettings has to block it;
    // otherwise a stored 5 s would be overwritten with 0.80 s.
    connect(delaySlider_, &QSlider::valueChanged, this,
            [this](int position) { s_.setPressDelay(sliderSeconds(position)); });
    connect(placeToggle_, &QCheckBox::toggled, this, [this](bool on) { s_.setPlaceNextToOriginal(on); });
    connect(revealToggle_, &QCheckBox::toggled, this, [this](bool on) { s_.setRevealOutputs(on); });
    // activated fires only when the user picks an entry, not on setCurrentIndex.
    connect(dpiPicker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) s_.setImageDPI(dpiPicker_->itemData(index).toDouble());
    });
    // One signal covers all settings, so each change refreshes the whole page.
    connect(&s_, &Settings::changed, this, &GeneralPage::showSettings);
}

void GeneralPage::showSettings() {
    // Showing a value never writes it back (a stored 5 s or 20 dpi stays as stored).
    const QSignalBlocker b1(trayIconToggle_), b2(pressToggle_), b3(pressInWindowsToggle_), b4(delaySlider_),
        b5(placeToggle_), b6(revealToggle_), b7(dpiPicker_);
    trayIconToggle_->setChecked(s_.showMenuBarIcon());
    pressToggle_->setChecked(s_.pressEnabled());
    pressInWindowsToggle_->setChecked(s_.pressInWindows());
    delaySlider_->setValue(sliderPosition(s_.pressDelay()));
    // The label shows the stored delay, not the slider's position: for 5 s the slider stands at
    // its end while the label still reads 5.00.
    delayLabel_->setText(StatusStrings::format("%.2f 秒", {s_.pressDelay()}));
    placeToggle_->setChecked(s_.placeNextToOriginal());
    revealToggle_->setChecked(s_.revealOutputs());
    // A stored value outside the list, such as 20, makes findData return -1, and the picker then
    // shows no choice.
    dpiPicker_->setCurrentIndex(dpiPicker_->findData(s_.imageDPI()));
    // Both depend on the press menu. Switching it off only disables them; their values stay.
    pressInWindowsToggle_->setEnabled(s_.pressEnabled());
    delayRow_->setEnabled(s_.pressEnabled());
}

}  // namespace zelk
