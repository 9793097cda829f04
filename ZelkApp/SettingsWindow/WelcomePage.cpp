/*
 * Lays out the welcome tab and fills its three permission rows from the monitor's state. The
 * monitor's change signals lead to updateRows(), which hands each row a complete new Data value,
 * including the action its button runs. An action either opens an explaining message or asks
 * through the probe or monitor, and the answer returns to the rows by the same signals. The start
 * button stores the onboarding flag and closes the whole settings window, whatever state the steps
 * are in.
 */
#include "ZelkApp/SettingsWindow/WelcomePage.h"

#include "ZelkApp/Base/AppIcon.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/SettingsWindowIcons.h"
#include "ZelkApp/SettingsWindow/SettingsWindowStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

namespace zelk {

namespace {

using SettingsWindowStyle::TextStyle;
using StatusStrings::text;

const QColor kBlue(0, 122, 255);
const QColor kPurple(175, 82, 222);
const QColor kGreen(52, 199, 89);

// The step's symbol in white on a 24-point rounded square of `tint`.
QPixmap badge(const QString& symbol, const QColor& tint, qreal scale) {
    // Sizes are in device pixels. At scale 2 the square is 48 and the glyph 30, which leaves a
    // margin of 9; at 1.25 they round to 30 and 19, with a margin of 5.
    const int side = qRound(24 * scale);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(0, 0, side, side), 6 * scale, 6 * scale);
    const int glyph = qRound(15 * scale);
    // The glyph is drawn at its final size, so it is not scaled and stays sharp.
    p.drawPixmap((side - glyph) / 2, (side - glyph) / 2, SettingsWindowIcons::tinted(symbol, Qt::white, glyph));
    return pixmap;
}

}  // namespace

// Creates both the button and the "allowed" mark in the same place of the row. Which of them shows
// is settled by setData(), so a row needs that call before it is displayed.
PermissionRow::PermissionRow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);

    icon_ = new QLabel(this);
    icon_->setFixedSize(24, 24);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setFont(SettingsWindowStyle::font(TextStyle::body));
    detail_ = new QLabel(this);
    detail_->setFont(SettingsWindowStyle::font(TextStyle::callout));
    // Wrapping makes the row's height depend on its width, which the settings window takes into
    // account when it measures the page.
    detail_->setWordWrap(true);
    SettingsWindowStyle::makeSecondary(detail_);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);

    button_ = new QPushButton(this);
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, [this] {
        // Connected once and read at the click, so the button runs the action of the latest
        // setData(). An empty action does nothing.
        if (data_.action) data_.action();
    });
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    doneMark_ = new QWidget(this);
    auto* doneLayout = new QHBoxLayout(doneMark_);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->setSpacing(4);
    auto* check = new QLabel(doneMark_);
    check->setPixmap(SettingsWindowIcons::tinted(QStringLiteral("checkmark.circle.fill"), kGreen, 16));
    auto* allowed = new QLabel(text("許可済み"), doneMark_);
    SettingsWindowStyle::makeSecondary(allowed);
    doneLayout->addWidget(check);
    doneLayout->addWidget(allowed);
    layout->addWidget(doneMark_, 0, Qt::AlignVCenter);
}

void PermissionRow::setData(Data data) {
    data_ = std::move(data);
    // Read on each call, so a row filled again after a move to another screen gets a badge in that
    // screen's resolution.
    const qreal scale = devicePixelRatioF();
    QPixmap picture = badge(data_.symbol, data_.tint, scale);
    // Marks the bitmap as high-resolution, so that 48 pixels at scale 2 fill the 24-point label
    // instead of being cut off by its fixed size.
    picture.setDevicePixelRatio(scale);
    icon_->setPixmap(picture);
    title_->setText(data_.title);
    detail_->setText(data_.detail);
    button_->setText(data_.button);
    // The button and the mark take opposite values of `done`, so exactly one of them is meant to
    // show.
    button_->setVisible(!data_.done);
    doneMark_->setVisible(data_.done);
}

WelcomePage::WelcomePage(PermissionMonitor& state, Settings& settings, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 20, 0, 0);
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon::pixmap(64, devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(text("Vantrel へようこそ"), this);
    title->setFont(SettingsWindowStyle::font(TextStyle::title2, QFont::DemiBold));
    header->addWidget(title, 0, Qt::AlignHCenter);
    auto* description =
        new QLabel(text("ファイルを右クリックするか、デスクトップで長押しするだけで、変換と編集ができます。"
                        "処理はすべてこのコンピュータの中で行い、ファイルを外に送ることはありません。"),
                   this);
    description->setFont(SettingsWindowStyle::font(TextStyle::callout));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SettingsWindowStyle::makeSecondary(description);
    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->setContentsMargins(40, 0, 40, 0);
    descriptionRow->addWidget(description);
    header->addLayout(descriptionRow);
    page->addLayout(header);

    // The grouped form.
    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 16, 20, 12);
    form->setSpacing(12);
    QGroupBox* setup = SettingsWindowStyle::section(text("準備"), this);
    auto* steps = new QVBoxLayout(setup);
    for (auto& row : rows_) {
        // `row` is a reference into rows_, so this fills the array. updateRows() uses all three
        // pointers and may run only after this loop.
        row = new PermissionRow(setup);
        steps->addWidget(row);
    }
    form->addWidget(setup);
    QGroupBox* hintBox = SettingsWindowStyle::section(QString(), this);
    auto* hintLayout = new QVBoxLayout(hintBox);
    auto* hint = new QLabel(text("ファイルを押したまま少し待つ → 円が出たら行きたい方向へ滑らせて離す。"
                                 "中心で離すとメニューが残るので、クリックでも選べます。"),
                            hintBox);
    hint->setWordWrap(true);
    SettingsWindowStyle::makeSecondary(hint);
    hintLayout->addWidget(hint);
    form->addWidget(hintBox);
    page->addLayout(form, 1);

    // The start button, the window's default button.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 0, 20, 20);
    bottom->addStretch(1);
    start_ = new QPushButton(text("はじめる"), this);
    start_->setDefault(true);
    QFont large = start_->font();
    large.setPointSizeF(large.pointSizeF() * 1.15);
    start_->setFont(large);
    start_->setMinimumHeight(32);
    connect(start_, &QPushButton::clicked, this, &WelcomePage::start);
    bottom->addWidget(start_);
    page->addLayout(bottom);
    // Qt gives a default button its Return key handling only in a QDialog, and the settings window
    // is a plain widget, so both the main and the keypad key are bound here.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        // The key works wherever the focus is in the window, not just on this page.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The other tabs share the window, so without this test Return pressed there could end
            // onboarding.
            if (isVisible()) start_->click();
        });
    }

    connect(&state_, &PermissionMonitor::accessibilityChanged, this, &WelcomePage::updateRows);
    connect(&state_, &PermissionMonitor::finderExtensionChanged, this, &WelcomePage::updateRows);
    connect(&state_, &PermissionMonitor::automationChanged, this, &WelcomePage::updateRows);
    // The monitor announces changes only, so the state it already holds has to be shown once by
    // hand.
    updateRows();
}

void WelcomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also runs when the user comes back from another tab. Changes reach the rows through the
    // monitor's signals, not from here.
    state_.refresh();
}

// Rebuilds all three rows whichever state changed. The done marks come from the values the monitor
// holds; the probe is asked here only about the session type.
void WelcomePage::updateRows() {
    PermissionProbe& probe = state_.probe();
    // The values are matched to the fields of Data by position: symbol, tint, title, detail, done,
    // button, action. Reordering the struct means reordering all three lists.
    rows_[0]->setData({
        QStringLiteral("contextualmenu.and.cursorarrow"),
        kBlue,
        text("右クリックメニューを有効にする"),
        text("Vantrel の拡張機能をファイル (Nautilus) の拡張機能フォルダに入れます。"),
        state_.finderExtension(),
        text("設定を開く…"),
        [this] {
            // The folder is looked up when the button is pressed, not when the row is filled.
            explain(
                text("右クリックメニューを有効にする"),
                StatusStrings::format("scripts/run が Vantrel の拡張機能を %@ に入れます。入れたあと「nautilus -q」で"
                                      "ファイル (Nautilus) を終了し、開き直してください。",
                                      {state_.probe().fileManagerExtensionFolder().toStdString()}));
        },
    });
    rows_[1]->setData({
        QStringLiteral("accessibility"),
        kBlue,
        text("長押しメニューを許可する"),
        probe.waylandSession() ? text("長押しメニューは X11 のセッションでだけ使えます。Wayland では動きません。")
                               : text("デスクトップの支援技術 (AT-SPI) をオンにします。"),
        state_.accessibility(),
        text("許可する…"),
        [this] { allowAccessibility(); },
    });
    // Unknown counts as not denied, so the button offers to ask for permission until a refusal is
    // recorded.
    const bool denied = state_.automation() == Permissions::AutomationStatus::denied;
    rows_[2]->setData({
        QStringLiteral("gearshape.2"),
        kPurple,
        text("デスクトップでの並べ方を許可する"),
        text("変換したファイルを元の隣に置くため、デスクトップのアイコン表示を使います。"),
        state_.automation() == Permissions::AutomationStatus::granted,
        denied ? text("設定を開く…") : text("許可する…"),
        [this] {
            // Decided at the press, from the state shown then.
            if (state_.automation() == Permissions::AutomationStatus::denied)
                explain(text("デスクトップでの並べ方を許可する"),
                        text("デスクトップのアイコンを並べる仕組みが見つかりません。GNOME の拡張機能「Desktop Icons NG "
                             "(DING)」をオンにするか、gvfs のメタデータサービス (gvfs-daemons) を入れてください。"));
            else
                state_.requestAutomation();
        },
    });
}

// Prompts first and then refreshes, so that the test below sees the state after the prompt. The
// explanation appears only if that state is still off, and it differs by session type.
void WelcomePage::allowAccessibility() {
    PermissionProbe& probe = state_.probe();
    probe.promptAccessibility();
    state_.refresh();
    // Nothing to explain on success; a change has already reached the rows through the monitor's
    // signal.
    if (state_.accessibility()) return;
    explain(
        text("長押しメニューを許可する"),
        probe.waylandSession()
            ? text("ログアウトし、ログイン画面で X11 のセッション (「GNOME on Xorg」など) を選んでください。")
            : text("支援技術をオンにできませんでした。デスクトップの設定の「アクセシビリティ」でオンにしてください。"));
}

void WelcomePage::explain(const QString& title, const QString& message) {
    // Allocated on the heap because open() returns at once and the box outlives this call; it
    // deletes itself when closed. Being non-blocking, it lets the permission refresh go on behind
    // it.
    auto* box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void WelcomePage::start() {
    // showWelcomeIfNeeded() reads this flag at launch. It is not enough alone: the window still
    // appears while accessibility or the file-manager extension is missing.
    settings_.setBoolValue(QStringLiteral("onboarded"), true);
    // window() is the settings window around the tabs, not this page, and its close event also
    // stops the refresh timer.
    window()->close();
}

}  // namespace zelk
