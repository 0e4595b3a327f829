/*
 * Measures legibility from rendered pixels, with colours reduced to a relative luminance and
 * compared as (lighter + 0.05) / (darker + 0.05). For texts, the whole window is grabbed once and
 * each control's rectangle is cut out of that picture, so what counts is what was really painted.
 * For icons, each button's icon is rendered by itself and compared with the button's palette
 * colour instead. Both searches return descriptions of the controls that fall short, so an empty
 * list means that none did.
 */
#include "support/readability.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport {
namespace {

// The three weights add up to 1, so black gives 0 and white gives 1; the ratios built on it
// therefore run from 1 to (1 + 0.05) / (0 + 0.05) = 21. Alpha is ignored.
double luminance(QRgb c)
{
    // Undoes the sRGB curve: values up to 10 (10 / 255 = 0.0392) take the straight part near
    // black, 11 and above the power.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

} // namespace

// Setting a role without naming a colour group sets it for active, inactive and disabled alike, so
// disabled texts are not dimmed by this palette. The text on the window colour has a contrast of
// about 12.
QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

QString ShownText(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    // Must come before the test for QAbstractButton, which QToolButton derives from; otherwise an
    // icon-only button would report its text.
    if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return {}; // its text is a tooltip, not drawn
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->echoMode() == QLineEdit::Normal ? line->text() : QString();
    return {};
}

// Counts the pixels of each colour, takes the most frequent as the background and compares the
// others with it. Smoothed glyph edges lie between ink and background, so the maximum finds the
// full ink. An empty picture gives 1.
double StrongestContrast(const QImage& picture)
{
    QHash<QRgb, int> counts;
    // Alpha is forced to opaque so that equal colours are counted as one entry.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    // Starting below zero lets the first colour in. On a tie the hash order decides, which changes
    // nothing for a picture of two colours because the ratio is symmetric.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const double lb = luminance(background);
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

QStringList UnreadableTexts(QWidget* window, double minimum)
{
    const QImage picture = window->grab().toImage();
    QStringList unreadable;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A control that is partly clipped or covered is skipped, since its rectangle would show
        // pixels of something else. Windows owned by this one are also found as children but are
        // not in the picture, and names starting with qt_ belong to Qt's own inner widgets.
        if (!w->isVisible() || w->visibleRegion().boundingRect() != w->rect() || w->window() != window
            || ShownText(w).trimmed().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // The picture is in device pixels: a scaled screen makes it larger than the window.
        const qreal ratio = picture.devicePixelRatio();
        const QRect logical(w->mapTo(window, QPoint(0, 0)), w->size());
        // At a ratio of 1.5, a control at (10, 20) sized 100 x 30 is cut out at (15, 30) sized 150
        // x 45.
        const QRect area(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                         QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
        // Rounding can push the area past the picture's edge, and QImage::copy fills what lies
        // outside with zero pixels, which would count as black ink.
        const double contrast = StrongestContrast(picture.copy(area.intersected(picture.rect())));
        // The unrounded ratio is compared, so a control listed with 3.00 may have had 2.996.
        if (contrast < minimum)
            unreadable << QStringLiteral("%1 %2 (%3)")
                              .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                              .arg(contrast, 0, 'f', 2);
    }
    return unreadable;
}

double IconContrast(const QImage& icon, const QColor& background)
{
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    const double lb = luminance(background.rgb());
    std::vector<double> ratios;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // Mostly transparent pixels, such as smoothed edges, blend with the background on
            // screen, so their own colour says little about what is seen.
            if (qAlpha(p) < 200)
                continue;
            const double l = luminance(p);
            ratios.push_back((std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
        }
    // An icon without opaque pixels counts as invisible, and any minimum above 1 reports it.
    if (ratios.empty())
        return 1.0;
    // Only the middle element needs its sorted place. With an even count it is the upper of the
    // two: 1.2, 1.3, 8 and 9 give 8.
    std::nth_element(ratios.begin(), ratios.begin() + qsizetype(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

QStringList FaintIcons(QWidget* window, double minimum)
{
    QStringList faint;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        // Disabled buttons are left out because their icons are normally drawn dimmed.
        if (!b->isVisible() || !b->isEnabled() || b->window() != window || b->icon().isNull()
            || b->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QImage icon = b->icon().pixmap(b->iconSize(), b->devicePixelRatioF()).toImage();
        // The background is the palette's colour for the button's role, not a painted pixel, so
        // shading added by a style or a style sheet is not measured.
        const double contrast = IconContrast(icon, b->palette().color(b->backgroundRole()));
        if (contrast < minimum)
            faint << QStringLiteral("%1 %2 (%3)")
                         .arg(QString::fromLatin1(b->metaObject()->className()), b->objectName())
                         .arg(contrast, 0, 'f', 2);
    }
    return faint;
}

} // namespace testsupport
