/*
 * Builds entry windows that keep one size, stand in the middle of the screen and ignore Escape and
 * Enter, and moves the content of a window too large for its screen into a scrolling area.
 * FitOnScreen runs when a dialog is shown, because only then are its layout and controls complete.
 * The dynamic property dalora_scrolls records that a window was converted, so the conversion
 * happens once and later shows keep the reduced size.
 */
#include "ui/fixeddialog.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {
QSize frameExtra(const QWidget* window);
namespace {

class SelectAllFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The box is the timer's context object, so the pending selection is dropped if the box is
        // destroyed first. The focus event itself goes on to the box.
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
    // CustomizeWindowHint turns off the default title bar buttons, so a close button appears only
    // when closeBox adds its flag.
    Qt::WindowFlags flags
        = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    // Closing deletes the window, so a caller must not use a plain pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    common::UseLightPanel(this);
}

void FixedDialog::showModal()
{
    // This reaches only buttons that exist by now, so the window must be filled before showModal
    // is called. The modality is set before show because Qt ignores a change on a visible window.
    NoDefaultButtons(this);
    setWindowModality(Qt::ApplicationModal);
    show();
}

void FixedDialog::showEvent(QShowEvent* event)
{
    // Goes past PlainDialog's handler to QDialog's, since the result of FitOnScreen is needed
    // here.
    QDialog::showEvent(event);
    // FitOnScreen returns true only on the call that converts the window. On a later show it
    // returns false, and the property tells that the window scrolls.
    if (FitOnScreen(this) || property("dalora_scrolls").toBool()) {
        setFixedSize(size()); // what fits the screen, scrolling the rest
    } else {
        setFixedSize(sizeHint().expandedTo(minimumSizeHint()));
    }
    // Centring depends on the final size, so it comes last.
    CentreOnScreen(this);
}

void PlainDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitOnScreen(this);
}

void PlainDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Escape and click the default button on Enter. Accepting the key also
    // keeps it from travelling to a parent.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SelectAllOnFocus(QWidget* box) { box->installEventFilter(new SelectAllFilter(box)); }

void NoDefaultButtons(QWidget* window)
{
    // Push buttons inside a QDialog are auto-default from the start, so both flags are cleared, on
    // nested buttons too.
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
    // move() places the outer frame, so the frame with its title bar is centred, not the content
    // alone.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QSize frameExtra(const QWidget* window)
{
    // Before the window manager reports its frame, a title bar and borders of the usual size.
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    // A frame of 408 x 332 around 400 x 300 gives 8 x 32. isEmpty is also true when just one of
    // the two differences is zero, and then the usual size is used.
    const QSize reported = frame.size() - inside.size();
    return reported.isEmpty() ? QSize(8, 32) : reported;
}

bool FitOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    QLayout* layout = window->layout();
    if (!screen || !layout || window->property("dalora_scrolls").toBool())
        return false;
    // The frame takes its share first: 800 x 600 less 8 x 32 leaves 792 x 568 for the content.
    const QSize room = screen->availableGeometry().size() - frameExtra(window);
    const QSize wanted = window->minimumSizeHint().expandedTo(window->minimumSize());
    if (wanted.width() <= room.width() && wanted.height() <= room.height())
        return false;
    // The layout moves whole, with its controls, into the scrolling area; moving them changes
    // their Tab order, which is put back as it was.
    QList<QWidget*> chain;
    // The focus chain is a ring, so the walk ends when it comes back to the window. It is recorded
    // before the controls get a new parent.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (window->isAncestorOf(w))
            chain << w;
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("ScrolledContent"));
    // setLayout takes the layout away from the window, which leaves the window free to receive the
    // outer layout below.
    inner->setLayout(layout);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("ScrolledWindow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Made while the window shows: shown by hand.
    scroll->show();
    inner->show();
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    window->setProperty("dalora_scrolls", true);
    // An old minimum size would keep the window from shrinking to the room it has.
    window->setMinimumSize(0, 0);
    // Space for both bars is added so that one bar does not cover content and force the other.
    // Content of 700 x 900 with bars 16 thick gives 716 x 916, and a room of 792 x 568 cuts that
    // to 716 x 568.
    const QSize inside
        = inner->sizeHint()
          + QSize(scroll->verticalScrollBar()->sizeHint().width(), scroll->horizontalScrollBar()->sizeHint().height());
    window->resize(inside.boundedTo(room));
    return true;
}

} // namespace ui
