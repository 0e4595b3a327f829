#include "ui/fixeddialog.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace ui {
namespace {

class SelectAllFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // After the focus change, or the mouse press would place the cursor again.
            QTimer::singleShot(0, watched, [watched] {
                if (auto* line = qobject_cast<QLineEdit*>(watched))
                    line->selectAll();
                else if (auto* text = qobject_cast<QPlainTextEdit*>(watched))
                    text->selectAll();
            });
        }
        return false;
    }
};

} // namespace

FixedDialog::FixedDialog(QWidget* parent, bool closeBox)
    : PlainDialog(parent)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose);
    UseLightPanel(this);
}

void UseLightPanel(QWidget* panel)
{
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    const QColor text(0x20, 0x20, 0x20);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, Qt::white);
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
    p.setColor(QPalette::Disabled, QPalette::Window, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0xf4, 0xf4, 0xf4));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xef, 0xef, 0xef));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x78, 0x78, 0x78));
    panel->setPalette(p);
}

void FixedDialog::showModal()
{
    NoDefaultButtons(this);
    setWindowModality(Qt::ApplicationModal);
    show();
}

void FixedDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
    CentreOnScreen(this);
}

void PlainDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

double luminance(const QColor& c)
{
    auto channel = [](double s) { return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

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
    const bool lighten = luminance(background) < 0.5;
    for (int step = 0; step < 10 && contrast(colour, background) < 4.5; ++step)
        colour = lighten ? colour.lighter(125) : colour.darker(125);
    if (contrast(colour, background) < 4.5) // a pure colour cannot be lightened by scaling
        colour = QColor::fromHslF(wanted.hslHueF(), wanted.hslSaturationF(), lighten ? 0.75 : 0.3);
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void SelectAllOnFocus(QWidget* box)
{
    box->installEventFilter(new SelectAllFilter(box));
}

void NoDefaultButtons(QWidget* window)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace ui
