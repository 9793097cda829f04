// These tests see the windows as a Japanese user does: every L() text as written.
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"

namespace {

[[maybe_unused]] const bool kJapanese = [] {
    zelk::setPreferredLanguageForTesting("ja-JP");
    return true;
}();

}  // namespace
