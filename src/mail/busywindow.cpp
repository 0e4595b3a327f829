/*
 * Shows that a send is running and passes on the wish to cancel it. The window stops nothing
 * itself: the button emits cancelRequested(), and the code that runs the send has to react to it
 * and call finish() at the end. Until then closing is refused. The bar shows mere activity until
 * setProgress() brings a total above zero.
 */
#include "mail/busywindow.h"

#include "mail/texts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace mail {

BusyWindow::BusyWindow(QWidget* parent, bool counted)
    : ui::PlainDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("GonderimBekleniyor"));
    setWindowTitle(texts::kSendingTitle);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(texts::kSending, this);
    label->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(label);
    if (counted) {
        m_count = new QLabel(this);
        m_count->setObjectName(QStringLiteral("Label1"));
        m_count->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_count);
    }
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 makes Qt show a moving busy bar.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(texts::kSending);
    layout->addWidget(m_bar);
    m_cancel = new QPushButton(texts::kCancelSend, this);
    m_cancel->setObjectName(QStringLiteral("Button1"));
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // Clicks thus emit cancelRequested() at most once for a single message and at most twice for a
    // counted run.
    connect(m_cancel, &QPushButton::clicked, this, [this, counted] {
        // One message ends at once. A run ends after the message in flight; should that one
        // hang, a second press gives it up as well.
        if (!counted || m_cancelAsked)
            m_cancel->setEnabled(false);
        m_cancelAsked = true;
        emit cancelRequested();
    });
}

void BusyWindow::setProgress(int done, int total)
{
    if (m_count)
        m_count->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
    if (total > 0) {
        m_bar->setRange(0, total);
        m_bar->setValue(done);
    }
}

// The flag has to be set before close(), because closeEvent() would otherwise ignore the request.
void BusyWindow::finish()
{
    m_mayClose = true;
    close();
}

void BusyWindow::closeEvent(QCloseEvent* event)
{
    if (m_mayClose)
        event->accept();
    else
        event->ignore();
}

} // namespace mail
