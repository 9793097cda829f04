#include "ZelkEditors/Framework/EditorActionRunner.h"

namespace zelk {

EditorActionRunner::~EditorActionRunner() = default;

}  // namespace zelk
