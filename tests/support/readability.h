#pragma once
// Whether the texts of a window can be read: a dark desktop palette to try windows under,
// and the contrast of a text against what is painted behind it.
#include <QImage>
#include <QPalette>
#include <QString>

class QWidget;

namespace testsupport {

// The colours of a typical dark desktop theme.
QPalette DarkPalette();
// The text a control draws (empty for pictures, icon-only buttons and hidden passwords).
QString ShownText(QWidget* w);
// The strongest contrast (WCAG ratio, 1 to 21) between the most common colour of a picture,
// its background, and any other colour in it: text in the background's colour gives 1.
double StrongestContrast(const QImage& picture);
// The controls of a shown window whose text stands out less than minimum from their
// background, each as "Class objectName (ratio)".
QStringList UnreadableTexts(QWidget* window, double minimum = 3.0);

// How an icon stands out from the background it is drawn on: the median contrast of its
// opaque pixels, so an icon drawn mostly in a faint ink fails even if a few pixels stand out.
double IconContrast(const QImage& icon, const QColor& background);
// The enabled buttons of a shown window whose icon stands out less than minimum from the
// button's background, each as "Class objectName (ratio)".
QStringList FaintIcons(QWidget* window, double minimum = 3.0);

} // namespace testsupport
