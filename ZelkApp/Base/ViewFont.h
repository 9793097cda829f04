#pragma once
// The fonts of our drawn views, sized in logical pixels as the views are laid out.

#include <QFont>

namespace zelk {

// A UI font whose em is `pixels` logical pixels, in the desktop's own family (96 dpi when no
// screen tells otherwise).
QFont uiFont(double pixels, QFont::Weight weight);

}  // namespace zelk
