/*
 * Builds the modal question for a request that came without a valid token and turns the user's
 * choice into a yes or no. The constructor lays out the warning icon and the texts, then the file
 * list when there are paths to show, then the two buttons. The buttons are wired to accept and
 * reject, and ask compares the result of exec with Accepted, so leaving the dialog by Escape or by
 * closing the window counts as a refusal.
 */
#include "ZelkApp/Shell/ConfirmationDialog.h"

#include "ZelkApp/Base/AppIcon.h"

#include "ZelkShared/Localization/Localization.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace zelk {

namespace {

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// Texts here can carry file names, so the format is fixed to plain before the text is set;
// QLabel's default format would guess from the content and could render a name that looks like
// HTML.
QLabel* plainLabel(const QString& content, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(content);
    return label;
}

// The list shows up to this many lines before it scrolls.
constexpr int kVisibleLines = 8;

}  // namespace

ConfirmationDialog::ConfirmationDialog(const Confirmation& confirmation, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vantrel"));
    setWindowIcon(AppIcon::icon());
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    QLabel* message = plainLabel(confirmation.message, this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    texts->addWidget(plainLabel(confirmation.informative, this));
    if (!confirmation.effect.isEmpty()) texts->addWidget(plainLabel(confirmation.effect, this));
    header->addLayout(texts, 1);
    layout->addLayout(header);

    if (!confirmation.files.isEmpty()) {
        if (!confirmation.count.isEmpty()) layout->addWidget(plainLabel(confirmation.count, this));
        files_ = new QListWidget(this);
        files_->setTextElideMode(Qt::ElideMiddle);
        files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        files_->setSelectionMode(QAbstractItemView::NoSelection);
        files_->setFocusPolicy(Qt::NoFocus);
        files_->setUniformItemSizes(true);
        for (const QString& line : confirmation.files) {
            auto* item = new QListWidgetItem(line, files_);
            item->setToolTip(line);
        }
        // Three files give a list three rows high; twenty give eight rows and a scroll bar. The
        // frame counts at top and bottom: with rows of 20 and a frame of 1, three files take 60 +
        // 2 + 4 = 66.
        const int lines = std::min<int>(static_cast<int>(confirmation.files.size()), kVisibleLines);
        // When the list gives no usable row hint, the font height plus 4 stands in, so that the
        // fixed height cannot collapse.
        const int row = files_->sizeHintForRow(0) > 0 ? files_->sizeHintForRow(0) : fontMetrics().height() + 4;
        files_->setFixedHeight(row * lines + 2 * files_->frameWidth() + 4);
        layout->addWidget(files_);
    }

    auto* buttons = new QDialogButtonBox(this);
    run_ = buttons->addButton(text("実行"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(text("キャンセル"), QDialogButtonBox::RejectRole);
    // Return presses Cancel wherever the keyboard is, Run included: only a click or Space
    // on Run runs the request.
    run_->setAutoDefault(false);
    cancel_->setAutoDefault(true);
    cancel_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    setTabOrder(cancel_, run_);
    cancel_->setFocus(Qt::OtherFocusReason);

    setMinimumWidth(460);
}

// The dialog lives on the stack, and exec blocks in its own event loop until it is answered.
bool ConfirmationDialog::ask(const Confirmation& confirmation) {
    ConfirmationDialog dialog(confirmation);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace zelk
