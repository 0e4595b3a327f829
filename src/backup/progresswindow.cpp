/*
 * Shows progress by polling: the owner writes a number, and the window reads it through a pointer
 * on each timer tick. The timer runs only while the window is shown. Close requests and keys are
 * ignored, so the owner has to call finish().
 */
#include "backup/progresswindow.h"

#include "backup/texts.h"
#include "common/dialogs.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace backup {

// The number itself stays with the owner and must live as long as the window can be shown; it is
// not read here.
ProgressWindow::ProgressWindow(const int* percent, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_percent(percent)
{
    setObjectName(QStringLiteral("Progressing"));
    setWindowTitle(texts::ProgramTitle);
    setWindowIcon(common::ProgramIcon());
    setWindowModality(Qt::ApplicationModal);

    auto* title = new QLabel(texts::ProgramTitle, this);
    title->setObjectName(QStringLiteral("Label2"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));
    title->setAlignment(Qt::AlignCenter);

    auto* wait = new QLabel(texts::PleaseWait, this);
    wait->setObjectName(QStringLiteral("Label1"));
    wait->setAlignment(Qt::AlignCenter);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("Cubuk"));
    m_bar->setAccessibleName(texts::ProgressBarName);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(wait);
    layout->addStretch();
    layout->addWidget(m_bar);
    setFixedSize(380, 130);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(10);
    // QProgressBar ignores a value outside its range, so 130 is cut to 100 instead of leaving the
    // old figure standing.
    connect(m_timer, &QTimer::timeout, this, [this] { m_bar->setValue(qBound(0, *m_percent, 100)); });
}

// closeEvent() lets a close through only while this runs; afterwards the window can be shown
// again.
void ProgressWindow::finish()
{
    m_closing = true;
    m_timer->stop();
    hide();
    m_closing = false;
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closing)
        event->ignore();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject the dialog.
    event->ignore();
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    // Read before the first tick, so a second run does not open on the old bar.
    m_bar->setValue(qBound(0, *m_percent, 100));
    m_timer->start();
    QDialog::showEvent(event);
}

void ProgressWindow::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QDialog::hideEvent(event);
}

} // namespace backup
