#pragma once
// Windows whose panel colour is part of their design (white entry windows, the grey backup
// window) fix the colours of their texts and boxes too, so that a dark desktop theme cannot
// put its light text on their light panel.
#include <QColor>

class QWidget;

namespace common {

// Gives a window or panel a light background with the dark texts and light boxes that
// belong to it, whatever the desktop's colour theme.
void UseLightPanel(QWidget* panel, const QColor& background = Qt::white);

// Shows a label's text in a colour of the design (red, blue), made lighter or darker where
// the background behind it would swallow it.
void SetTextColour(QWidget* label, const QColor& wanted);

} // namespace common
