#include "ui/fixeddialog.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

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

FixedDialog::FixedDialog(QWidget* parent, bool closeBox) : PlainDialog(parent)
{
    Qt::WindowFlags flags
        = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose);
    common::UseLightPanel(this);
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

void SelectAllOnFocus(QWidget* box) { box->installEventFilter(new SelectAllFilter(box)); }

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
