#pragma once
// The last step of the picture targets: a model's pictures laid out as a writer lays them
// out, each decoded at the size it is drawn (kept small, so that an input runs fast).
#include "ZelkDoc/Attributed/AttributedConverter.h"

#include <QGuiApplication>
#include <QTextDocument>

namespace zelk::fuzzing {

// Laying out text asks for fonts, which need an application (offscreen, as the runner sets it).
inline void layOut(const DocModel& model) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    AttributedConverter::Style style;
    style.contentWidth = 60;
    style.contentHeight = 60;
    (void)AttributedConverter::attributedString(model, style);
}

}  // namespace zelk::fuzzing
