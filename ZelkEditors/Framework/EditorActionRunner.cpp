/*
 * Supplies the out-of-line destructor and a default placeBeside that moves nothing.
 */
#include "ZelkEditors/Framework/EditorActionRunner.h"

namespace zelk {

EditorActionRunner::~EditorActionRunner() = default;

void EditorActionRunner::placeBeside(const std::vector<QString>&, const QString&) {}

}  // namespace zelk
