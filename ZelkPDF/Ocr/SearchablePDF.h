#pragma once
// A PDF made searchable: the pages whose text must come from recognition get their
// recognised text as an invisible layer over what they show. The layer is laid over the page
// as it is (its content kept, wrapped in q ... Q, the text drawn after it), so links, form
// fields, annotations, outlines, tags and encryption all stay. The text is drawn in rendering
// mode 3 in a font of empty glyphs of one width, each line stretched over the box the
// recogniser found it in and running the way its text does (upside down on a turned scan,
// top to bottom in a column), and a ToUnicode map per page gives the characters back to search
// and copying.
//
// Pages are tested one after another on the calling thread, then the pages that need it are
// drawn there and recognised on a RecognitionPool. A page that already carries invisible text
// is left alone, so making a document searchable twice does not stack layers.

#include "ZelkPDF/Ocr/RecognitionPool.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace zelk {

class OcrService;
class PdfDocument;

namespace PDFOCR {

struct SearchableResult {
    enum class Outcome {
        // `data` holds the document with its new text layer.
        madeSearchable,
        // No page needs recognition and some page already has text (born-digital text, or a
        // text layer laid over its scan).
        alreadyHasText,
        // No page needs recognition and none has text (blank pages, drawings, photographs).
        nothingToDo,
        // Pages were recognised and none of them held any text.
        noTextFound,
        // No page received text, and some were in a script that no installed language data
        // reads (missingScripts says which).
        scriptMissing,
        // There is no language data for any of the languages asked for.
        languagesMissing,
        // The recogniser could not be made from the language data.
        recognitionFailed,
        cancelled,
        // The changed document could not be written.
        unwritable,
    };
    Outcome outcome = Outcome::nothingToDo;
    QByteArray data;
    // Pages the need test chose, and pages that received text.
    int pagesNeedingText = 0;
    int pagesWithText = 0;
    // Pages left without text because no language data reads their script, and those
    // scripts by the engine's names ("Arabic"), each once, in page order.
    int pagesMissingData = 0;
    std::vector<QString> missingScripts;
};

// Makes `document` (opened and unlocked; changed in place) searchable in `languages` (BCP-47
// tags, chosen against the service's by chooseLanguages). `progress` gets fractions from 0
// to 1 and `cancelled` is polled between pages and while recognition runs, both on the
// calling thread. `pool` sets the recognition pool (its own cancellation and progress are
// replaced by these). `pages` hears the pages recognised of those that need it.
SearchableResult makeSearchable(PdfDocument& document, const std::vector<QString>& languages, const OcrService& service,
                                const std::function<void(double)>& progress = {},
                                const std::function<bool()>& cancelled = {}, RecognitionPool::Options pool = {},
                                const std::function<void(int done, int total)>& pages = {});

}  // namespace PDFOCR

}  // namespace zelk
