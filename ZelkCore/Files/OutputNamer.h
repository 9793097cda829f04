#pragma once
// Names of new files and folders beside a source: the source's stem, " (tag)" when tagged,
// then the extension; when that name is taken, " 2", " 3" ... after the stem.
//
// file() and folder() only answer the first free name. The create functions also claim it:
// the content goes to a hidden temporary file and is moved to the name without replacing
// anything (renameat2 with RENAME_NOREPLACE; mkdir for folders), moving on to the next counter
// when another writer took the name meanwhile. So no existing file is ever overwritten.
//
// A new file or folder is readable by its owner alone while it is made and then gets the
// source's permission bits (Files::outputMode: read and write bits only, within the creation
// mask; a folder can be searched where it can be read): a private source gives private outputs.
// Outputs beside a link to a file in a folder others cannot enter, when they land outside that
// folder, are readable by their owner alone whatever the file's own bits.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace zelk::OutputNamer {

// The candidate of a counter: 1 is the plain name, n >= 2 adds " n" after the stem (and tag).
// An empty `ext` gives a name without extension (the folder form). Format characters
// (Unicode category Cf: the bidirectional embeddings, overrides and isolates, zero-width
// characters ...) of the source's name, the tag and the extension never reach the name, so
// that it reads as what it is; a stem left empty by them becomes "_".
QString candidate(const QString& source, const QString& ext, const std::optional<QString>& tag, std::int64_t counter);

// A text (a sheet's name) made fit to stand as the tag of a file name in the source's folder:
// "/", "\\" and control characters become "_", leading dots and blanks are removed, and the
// text is cut to whole characters within 64 UTF-16 units; empty when nothing is left.
QString fileTag(const QString& text);

// The first candidate of which nothing exists (a dangling link counts as existing).
QString file(const QString& source, const QString& ext, const std::optional<QString>& tag = std::nullopt);
QString folder(const QString& source, const std::optional<QString>& tag = std::nullopt);

// Thrown by a write step when something it needs beside the target is taken; create() then
// moves on to the next name.
struct NameTaken {};

struct NewFile {
    // Writes the content to `temporaryPath` (a hidden name in the target's folder), creating
    // it readable by its owner alone (mode 0600); `target` is the name it will get. It may
    // create companions of the target (a picture folder).
    std::function<void(const QString& temporaryPath, const QString& target)> write;
    // Removes what `write` made beside `target` when the target could not be claimed or a
    // later step failed. May be empty.
    std::function<void(const QString& target)> discard;
};

// Writes a new file under the first free name and answers its path. Failures of the write
// step are thrown again after the temporary file (and the companions) are removed; OS
// failures are std::system_error.
QString create(const QString& source, const QString& ext, const std::optional<QString>& tag, const NewFile& file);
// The same for ready bytes.
QString create(const QString& source, const QString& ext, const std::optional<QString>& tag, const QByteArray& bytes);

// An output's name worked out once, before the output is rendered: the first candidate of which
// nothing exists, nor the folder that `companion` names after the candidate's stem when given
// (the pictures of a Markdown file), and that no other claim of this process holds. The name
// (and its companion) stay held until the claim goes, so two jobs writing beside one source
// never render for the same name; the names file(), folder() and the create functions answer
// pass over held names too.
class Claim {
public:
    explicit Claim(QString source, QString ext, std::optional<QString> tag = std::nullopt,
                   const std::function<QString(const QString& stem)>& companion = {});
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    const QString& path() const { return path_; }
    // The name without its extension, for the writer.
    QString stem() const;
    // The companion folder's path; empty without a companion.
    const QString& companion() const { return companion_; }

private:
    friend QString create(const Claim& claim, const NewFile& file);

    QString source_;
    QString ext_;
    std::optional<QString> tag_;
    std::int64_t counter_ = 1;
    QString path_;
    QString companion_;
};

// Writes the new file under the claimed name, as create() does, and answers its path. When
// another program took the name meanwhile, an output without a companion goes to the next free
// name as it is; one with a companion fails with EEXIST (a Files path error) and leaves nothing.
QString create(const Claim& claim, const NewFile& file);
// Creates a new empty folder under the first free name and answers its path.
// With `ext`, the folder is a package named like a file ("x.rtfd", "x 2.rtfd").
QString createFolder(const QString& source, const std::optional<QString>& tag = std::nullopt, const QString& ext = {});

// A new folder as createFolder makes it, filled by `fill` through the `add` it is handed:
// each file goes into the folder just made (never through its name again, no link followed)
// with the permission bits of an output of `source`, and all of them reach the disk together
// once `fill` is done. When any step fails, the folder is removed and the error goes on.
// Answers the folder's path.
using AddFile = std::function<void(const QString& name, const QByteArray& bytes)>;
QString createFolderWith(const QString& source, const std::optional<QString>& tag, const QString& ext,
                         const std::function<void(const AddFile& add)>& fill);

}  // namespace zelk::OutputNamer
