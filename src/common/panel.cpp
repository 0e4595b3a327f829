/*
 * Fixes colours through widget palettes instead of leaving them to the desktop theme.
 * UseLightPanel fills in a light palette for the panel; SetTextColour shifts a wanted colour until
 * it is readable on the label's background. That background is read from the label's palette at
 * the moment of the call and not followed afterwards, so the panel's colours have to be in place
 * first.
 */
#include "common/panel.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

namespace common {

void UseLightPanel(QWidget* panel, const QColor& background)
{
    // Without this a child widget does not paint its Window colour.
    panel->setAutoFillBackground(true);
    // Starting from the present palette keeps the roles not set below, such as Highlight.
    QPalette p = panel->palette();
    const QColor text(0x20, 0x20, 0x20);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, Qt::white);
        p.setColor(group, QPalette::AlternateBase, QColor(0xf4, 0xf4, 0xf4));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(0xef, 0xef, 0xef));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x70, 0x70, 0x70));
        p.setColor(group, QPalette::Light, Qt::white);
        p.setColor(group, QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3));
        p.setColor(group, QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
        p.setColor(group, QPalette::Dark, QColor(0x80, 0x80, 0x80));
        p.setColor(group, QPalette::Shadow, QColor(0x40, 0x40, 0x40));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0xf4, 0xf4, 0xf4));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xef, 0xef, 0xef));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x78, 0x78, 0x78));
    panel->setPalette(p);
}

namespace {

// Relative luminance as WCAG defines it: channels made linear, then weighted; black gives 0, white
// 1.
double luminance(const QColor& c)
{
    auto channel = [](double s) { return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Runs from 1 for equal colours to 21 for black on white (1.05 / 0.05); the order of the arguments
// does not matter.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void SetTextColour(QWidget* label, const QColor& wanted)
{
    QPalette p = label->palette();
    const QColor background = p.color(QPalette::Window);
    QColor colour = wanted;
    // Towards whichever end, white or black, stands out more from the background.
    const bool lighten = contrast(Qt::white, background) > contrast(Qt::black, background);
    // Pure red on white has a contrast of about 4.0; one darker step takes 255 to 204 and the
    // contrast to about 5.9, which ends the loop. Black on a dark background stays black at each
    // lighter step and goes on to the fallback below.
    for (int step = 0; step < 10 && contrast(colour, background) < 4.5; ++step)
        colour = lighten ? colour.lighter(125) : colour.darker(125);
    if (contrast(colour, background) < 4.5) // a pure colour cannot be lightened by scaling
        colour = QColor::fromHslF(wanted.hslHueF(), wanted.hslSaturationF(), lighten ? 0.75 : 0.3);
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace common
