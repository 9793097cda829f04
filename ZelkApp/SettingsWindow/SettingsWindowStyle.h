#pragma once
// Small shared touches of the settings window's pages: the secondary text colour, the
// named font sizes and the grouped sections.

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QString>

namespace zelk::SettingsWindowStyle {

enum class TextStyle { body, callout, title, title2 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// Draws the label in the secondary (dimmed) text colour.
void makeSecondary(QLabel* label);
// A section of a grouped form; an empty header gives a section without a title.
QGroupBox* section(const QString& header, QWidget* parent);

}  // namespace zelk::SettingsWindowStyle
