/*
 * Builds the password, watermark and resize prompts and turns a confirmed value into one engine
 * action. Each builder makes a shared cell, gives its view callbacks that capture it, and only
 * then has hosted() wrap the view in a panel and fill the cell, since the callbacks must exist
 * before the panel does. The confirm button checks the input again and calls the view's callback,
 * which puts the value into fresh EngineOptions and ends in run(); Cancel ends in cancel(). Panel
 * and coordinator are held through QPointer, so a callback finds null once either has been
 * destroyed.
 */
#include "ZelkEditors/Framework/Prompts.h"

#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/PromptForms.h"
#include "ZelkEditors/Framework/SecretText.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace zelk::Prompts {

namespace {

QString action(std::string_view identifier) { return QString::fromLatin1(identifier.data(), qsizetype(identifier.size())); }

// The column every prompt is laid out in: rows 12 apart, 24 inside the edges.
QVBoxLayout* column(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    return layout;
}

QLabel* headline(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

QLabel* explanation(const QString& message, QWidget* parent) {
    auto* label = new QLabel(message, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    // Forced to plain text because the password prompt puts a file name into the message: left to
    // guess, QLabel would render a name that looks like markup instead of showing it.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* secondary(const QString& shown, QWidget* parent) {
    auto* label = new QLabel(shown, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A field whose placeholder is its label, for the eye and for screen readers.
QLineEdit* field(const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    return edit;
}

QLineEdit* secretField(const QString& placeholder, QWidget* parent) {
    QLineEdit* edit = field(placeholder, parent);
    edit->setEchoMode(QLineEdit::Password);
    // Nothing of a password goes to the clipboard or to a text prediction.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return edit;
}

struct Buttons {
    QPushButton* cancel;
    QPushButton* confirm;
};

// Cancel and the confirm button at the trailing edge.
Buttons buttonRow(QVBoxLayout* layout, const QString& confirmLabel, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    Buttons buttons{new QPushButton(text("キャンセル"), parent), new QPushButton(confirmLabel, parent)};
    buttons.confirm->setDefault(true);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.confirm);
    layout->addLayout(row);
    return buttons;
}

// The shared cell of one prompt: its panel once host() made it.
using Cell = std::shared_ptr<QPointer<EditorPanel>>;

void cancel(const Cell& cell) {
    if (EditorPanel* panel = cell->data()) panel->closePanel();
}

// Confirming: the prompt closes, then the runner takes the action at the prompt's centre.
void run(const Cell& cell, const QPointer<EditorCoordinator>& coordinator, const QString& identifier,
         const std::vector<QString>& files, EngineOptions options) {
    EditorPanel* panel = cell->data();
    // Without a panel nothing runs, since the anchor comes from its frame; a callback that arrives
    // after the panel was destroyed is dropped.
    if (!panel) return;
    // Read before closing, while the panel still has its place on screen. A frame centred on (400,
    // 300) gives an anchor at (399, 299) with sides of 2, so both share one centre.
    const Rect frame = panel->globalFrame();
    const Rect anchor(frame.midX() - 1, frame.midY() - 1, 2, 2);
    panel->closePanel();
    // The coordinator may be gone by now, or have no runner; the prompt is then closed and no
    // action starts.
    if (coordinator && coordinator->runner())
        coordinator->runner()->perform(identifier, files, anchor, std::move(options));
}

// Holds its two masked fields; blanks them, where they keep their text, once it is off
// screen.
class PasswordView : public QWidget {
public:
    // `removing` is fixed for the life of the view: it selects the wording and whether repeated_
    // and mismatch_ exist. Both stay null when a password is removed, so code that touches them
    // tests for null first.
    PasswordView(const QString& fileName, bool removing, std::function<void(const QString&)> done,
                 std::function<void()> cancelled)
        : removing_(removing) {
        QVBoxLayout* layout = column(this);
        layout->addWidget(headline(removing ? text("パスワードを解除") : text("パスワードを設定"), this));
        const char* message = removing ? "「%@」のパスワードを入力すると、パスワードなしの複製を作ります。"
                                       : "「%@」を開くときにパスワードを求める複製を作ります。";
        layout->addWidget(
            explanation(QString::fromStdString(formatString(L(message), {fileName.toStdString()})), this));
        password_ = secretField(text("パスワード"), this);
        layout->addWidget(password_);
        if (!removing) {
            repeated_ = secretField(text("確認のためもう一度"), this);
            layout->addWidget(repeated_);
            mismatch_ = new QLabel(text("一致しません"), this);
            QFont caption = mismatch_->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            mismatch_->setFont(caption);
            QPalette red = mismatch_->palette();
            red.setColor(QPalette::WindowText, QColor(0xd7, 0x00, 0x15));
            mismatch_->setPalette(red);
            // Hidden from the start, so it takes no height; when refresh() shows it, the size
            // constraint set in host() makes the panel taller.
            mismatch_->hide();
            layout->addWidget(mismatch_);
        }
        buttons_ = buttonRow(layout, removing ? text("解除") : text("設定"), this);
        connect(buttons_.cancel, &QPushButton::clicked, this, [cancelled = std::move(cancelled)] { cancelled(); });
        connect(buttons_.confirm, &QPushButton::clicked, this, [this, done = std::move(done)] {
            // done() leads to run(), which closes the panel. Keep it the last step here, since the
            // view may not outlive that.
            if (!valid()) return;
            // The run gets a copy of its own; the field's storage is blanked when it closes.
            done(SecretText::detachedCopy(password_->text()));
        });
        connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
        if (repeated_) connect(repeated_, &QLineEdit::textChanged, this, [this] { refresh(); });
        // Without this call the confirm button would start enabled over empty fields, as
        // textChanged has not fired yet.
        refresh();
    }
    // Covers a view destroyed without a hide event. The fields are child widgets, which QWidget's
    // destructor deletes later, so they still exist here.
    ~PasswordView() override { forget(); }

    QLineEdit* firstField() const { return password_; }
    QPushButton* confirmButton() const { return buttons_.confirm; }

protected:
    void hideEvent(QHideEvent* event) override {
        forget();
        QWidget::hideEvent(event);
    }

private:
    QString repeated() const { return repeated_ ? repeated_->text() : QString(); }
    bool valid() const { return passwordValid(removing_, password_->text(), repeated()); }

    void refresh() {
        buttons_.confirm->setEnabled(valid());
        if (mismatch_) mismatch_->setVisible(passwordMismatch(removing_, password_->text(), repeated()));
    }

    void forget() {
        // Wiped in place, so a string still sharing the field's storage is blanked as well; a
        // value that must outlive the prompt has to be detached before this runs.
        SecretText::wipe(*password_);
        if (repeated_) SecretText::wipe(*repeated_);
    }

    bool removing_;
    QLineEdit* password_ = nullptr;
    QLineEdit* repeated_ = nullptr;
    QLabel* mismatch_ = nullptr;
    Buttons buttons_{};
};

struct TextPromptTexts {
    QString title;
    QString message;
    QString placeholder;
    QString initial;
    QString confirm;
};

// One line of text; the field takes `initial` each time the view comes on screen.
class TextPromptView : public QWidget {
public:
    TextPromptView(TextPromptTexts texts, std::function<void(const QString&)> done, std::function<void()> cancelled)
        : initial_(texts.initial) {
        QVBoxLayout* layout = column(this);
        layout->addWidget(headline(texts.title, this));
        layout->addWidget(explanation(texts.message, this));
        field_ = field(texts.placeholder, this);
        layout->addWidget(field_);
        buttons_ = buttonRow(layout, texts.confirm, this);
        connect(buttons_.cancel, &QPushButton::clicked, this, [cancelled = std::move(cancelled)] { cancelled(); });
        connect(buttons_.confirm, &QPushButton::clicked, this, [this, done = std::move(done)] {
            // Sent as typed: blanks around the text belong to it.
            if (!isBlank(field_->text())) done(field_->text());
        });
        connect(field_, &QLineEdit::textChanged, this,
                [this](const QString& now) { buttons_.confirm->setEnabled(!isBlank(now)); });
        // Matches the still empty field. The text set in showEvent() fires textChanged, which
        // turns the button on unless that text is blank.
        buttons_.confirm->setEnabled(false);
    }

    QLineEdit* firstField() const { return field_; }
    QPushButton* confirmButton() const { return buttons_.confirm; }

protected:
    void showEvent(QShowEvent* event) override {
        field_->setText(initial_);
        field_->selectAll();
        QWidget::showEvent(event);
    }

private:
    QString initial_;
    QLineEdit* field_ = nullptr;
    Buttons buttons_{};
};

// Joins two line edits to a ResizeForm that holds the values. A typed width travels through
// textChanged, form_.setWidth(), changed and mirror(), which writes the linked height; that write
// fires the height's own textChanged, which hands the form the text it already has. For a 4000 x
// 3000 image, typing 1000 as the width makes the height 750.
class ResizeView : public QWidget {
public:
    ResizeView(PixelSize original, std::function<void(std::int64_t)> done, std::function<void()> cancelled)
        : form_(original) {
        QVBoxLayout* layout = column(this);
        layout->addWidget(headline(text("サイズを指定"), this));
        layout->addWidget(explanation(QString::fromStdString(formatString(L("元のサイズ: %d × %d px。縦横の比率は保ちます。"),
                                                                          {original.width, original.height})),
                                      this));
        auto* sizes = new QHBoxLayout;
        sizes->setSpacing(8);
        width_ = field(text("幅"), this);
        height_ = field(text("高さ"), this);
        for (QLineEdit* edit : {width_, height_}) edit->setFixedWidth(90);
        sizes->addWidget(width_);
        sizes->addWidget(secondary(QStringLiteral("×"), this));
        sizes->addWidget(height_);
        sizes->addWidget(secondary(QStringLiteral("px"), this));
        sizes->addStretch(1);
        layout->addLayout(sizes);
        buttons_ = buttonRow(layout, text("サイズ変更"), this);
        connect(buttons_.cancel, &QPushButton::clicked, this, [cancelled = std::move(cancelled)] { cancelled(); });
        connect(buttons_.confirm, &QPushButton::clicked, this, [this, done = std::move(done)] {
            // The larger side is passed on, not the width: an upright image set to 1500 x 2000
            // gives 2000.
            if (form_.canConfirm()) done(form_.longEdge());
        });
        form_.changed = [this] { mirror(); };
        connect(width_, &QLineEdit::textChanged, this, [this](const QString& now) { form_.setWidth(now); });
        connect(height_, &QLineEdit::textChanged, this, [this](const QString& now) { form_.setHeight(now); });
        // Sets the confirm button's first state, before showEvent() has put numbers into the
        // fields.
        mirror();
    }

    QLineEdit* firstField() const { return width_; }
    QPushButton* confirmButton() const { return buttons_.confirm; }

protected:
    void showEvent(QShowEvent* event) override {
        // Only the first show sets half the original size; a prompt hidden and shown again keeps
        // what was typed. A 4000 x 3000 image opens at 2000 x 1500.
        if (!opened_) {
            opened_ = true;
            form_.open();
        }
        QWidget::showEvent(event);
    }

private:
    // The fields show the form; a field is written only when its text differs, so the
    // caret stays where the user types.
    void mirror() {
        // The comparison also ends the round trip: setText() with a new text fires textChanged and
        // comes back here by way of the form, where a field that already agrees is left alone.
        if (width_->text() != form_.width()) width_->setText(form_.width());
        if (height_->text() != form_.height()) height_->setText(form_.height());
        buttons_.confirm->setEnabled(form_.canConfirm());
    }

    ResizeForm form_;
    bool opened_ = false;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    Buttons buttons_{};
};

// A template because confirmButton() and firstField() belong to the views, not to QWidget. The
// cell is filled here, before the panel is handed out to be shown; until then run() and cancel()
// find null and do nothing.
template <typename View>
EditorPanel* hosted(View* view, const char* title, const Cell& cell) {
    EditorPanel* panel = host(view, text(title), kWidth);
    panel->setDefaultButton(view->confirmButton());
    panel->setInitialFocus(view->firstField());
    *cell = panel;
    return panel;
}

}  // namespace

EditorPanel* host(QWidget* view, const QString& title, int width) {
    // 200 is only a starting height; adjustSize() below replaces it with what the rows need. The
    // zero minimum lets a prompt with few rows become that short.
    auto* panel = new EditorPanel(QSize(width, 200), title);
    panel->setMinimumSize(0, 0);
    view->setFixedWidth(width);
    panel->setContent(view);
    // The panel follows the view: as tall as its rows, and not resizable by the user.
    panel->layout()->setSizeConstraint(QLayout::SetFixedSize);
    panel->adjustSize();
    return panel;
}

EditorPanel* password(const QString& file, EditorCoordinator& coordinator) {
    // Decided once and captured below, so the action matches the wording the user saw even if the
    // file changes meanwhile.
    const bool removing = isProtectedPdf(file);
    auto cell = std::make_shared<QPointer<EditorPanel>>();
    QPointer<EditorCoordinator> owner(&coordinator);
    auto* view = new PasswordView(
        QFileInfo(file).fileName(), removing,
        [cell, owner, removing, file](const QString& typed) {
            EngineOptions options;
            // These are the characters of the view's detached copy, so blanking the fields as the
            // prompt closes does not reach them.
            options.password = typed;
            run(cell, owner, action(removing ? Act::pdfDecrypt : Act::pdfEncrypt), {file}, std::move(options));
        },
        [cell] { cancel(cell); });
    return hosted(view, "パスワード", cell);
}

EditorPanel* watermark(const std::vector<QString>& files, EditorCoordinator& coordinator) {
    auto cell = std::make_shared<QPointer<EditorPanel>>();
    QPointer<EditorCoordinator> owner(&coordinator);
    // Filled by position: title, message, placeholder, initial text, confirm label. The
    // placeholder shows only once the user has emptied the field.
    TextPromptTexts texts{text("透かしを入れる"), text("各ページの中央に斜めに薄く入れます。"), text("例: 社外秘"),
                          text("社外秘"), text("入れる")};
    auto* view = new TextPromptView(
        std::move(texts),
        [cell, owner, files](const QString& typed) {
            EngineOptions options;
            options.watermarkText = typed;
            run(cell, owner, action(Act::pdfWatermark), files, std::move(options));
        },
        [cell] { cancel(cell); });
    return hosted(view, "透かし", cell);
}

EditorPanel* resize(const std::vector<QString>& files, EditorCoordinator& coordinator) {
    // Only the first file is measured: its ratio links the two fields, while the resulting long
    // edge goes to every file. With no files the size is 0 x 0, as for an image that cannot be
    // read.
    const PixelSize original = files.empty() ? PixelSize{} : uprightSize(files.front());
    auto cell = std::make_shared<QPointer<EditorPanel>>();
    QPointer<EditorCoordinator> owner(&coordinator);
    auto* view = new ResizeView(
        original,
        [cell, owner, files](std::int64_t longEdge) {
            EngineOptions options;
            options.resizeLongEdge = longEdge;
            run(cell, owner, QStringLiteral("img.resize.custom"), files, std::move(options));
        },
        [cell] { cancel(cell); });
    return hosted(view, "サイズ", cell);
}

}  // namespace zelk::Prompts
