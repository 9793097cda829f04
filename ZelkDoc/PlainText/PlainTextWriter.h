#pragma once

#include "ZelkDoc/Model/DocModel.h"

#include <QString>

namespace zelk::PlainTextWriter {

// The model's plain text and one line feed.
QString string(const DocModel& model);

}  // namespace zelk::PlainTextWriter
