#pragma once
// The page operations of the PDF editor on its model: each edits the open document in place,
// records one undo snapshot before the change and ends with pagesChanged(). An operation that
// stops before changing anything (a page that is not there, deleting the last page) records
// nothing. Main thread only.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QStringList>

#include <set>

namespace zelk::PDFPageOperations {

// Turns the page by `degrees` (90 or -90).
void rotate(PDFEditorModel& model, int page, int degrees);
// Removes the page; never the last one. The selection is kept within the new pages.
void remove(PDFEditorModel& model, int page);
// Moves the pages at `sources` before `destination`, both counted before the move.
void move(PDFEditorModel& model, const std::set<int>& sources, int destination);
// An empty page at `index` the size of its neighbour's media box (the page before it, or the
// first), at the origin; A4 in an empty document.
void insertBlank(PDFEditorModel& model, int index);
// A copy of the page right after it.
void duplicate(PDFEditorModel& model, int page);
// Every page of each PDF that opens without a password and one page per picture, in the order
// given, from `index` on; other files are passed over.
void insertFiles(PDFEditorModel& model, const QStringList& files, int index);

}  // namespace zelk::PDFPageOperations
