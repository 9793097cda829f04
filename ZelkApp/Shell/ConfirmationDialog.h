#pragma once
// The question asked before a request that came without the extension's token runs: the
// action's title, where the request came from, what the action will do with the files, and
// how many files it will touch and every one of them (its resolved path, the home folder as
// "~"; those outside the home folder first), in a scrolling list whose lines are elided in
// the middle so that each one keeps its folder start and its name.
//
// Cancel is the default button and has the keyboard: Return, Escape and closing the window
// all cancel, so only a deliberate choice of Run runs the request.

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace zelk {

// What the question says; every text is shown as written, never as markup.
struct Confirmation {
    QString message;      // "「%@」を実行しますか?"
    QString informative;  // where the request came from
    QString effect;       // what the action does with the files; may be empty
    QStringList files;    // the lines of the list; none for a request without files
    QString count;        // "%d 個のファイル" over the list; empty for a request without files

    bool operator==(const Confirmation&) const = default;
};

class ConfirmationDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConfirmationDialog(const Confirmation& confirmation, QWidget* parent = nullptr);

    QPushButton* runButton() const { return run_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The file list; nullptr when the request has no files.
    QListWidget* fileList() const { return files_; }

    // Shows the question modally; true exactly when Run was chosen.
    static bool ask(const Confirmation& confirmation);

private:
    QPushButton* run_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QListWidget* files_ = nullptr;
};

}  // namespace zelk
