/*
 * Leaves rendering to the model and adds the final line feed.
 */
#include "ZelkDoc/PlainText/PlainTextWriter.h"

namespace zelk::PlainTextWriter {

QString string(const DocModel& model) { return model.plainText() + u'\n'; }

}  // namespace zelk::PlainTextWriter
