#pragma once
// Included first by every source file of ZelkShared. The library runs inside the file
// manager's process too, where Qt must not be loaded; a Qt define here means a Qt target
// leaked into its compile flags.

#if defined(QT_CORE_LIB) || defined(QT_GUI_LIB) || defined(QT_WIDGETS_LIB) || defined(QT_VERSION) || \
    defined(QT_NAMESPACE) || defined(QT_NO_DEBUG)
#error "ZelkShared is built without Qt"
#endif
