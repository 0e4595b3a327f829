/*
 * Draws the splash picture in code and shows it for a fixed time between the login and the main
 * window. The constructor builds the picture and arms nothing; the first show event centres the
 * window and starts the timer. When the timer runs out the window hides itself and emits finished,
 * on which ProgramFlow builds the main window.
 */
#include "shell/splashwindow.h"

#include "common/settings.h"
#include "ui/fixeddialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace shell {
namespace {

QPixmap splashPicture()
{
    QPixmap pixmap(520, 300);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, 300);
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(10, 25, 60));
    // The gradient covers the whole pixmap, which starts with undefined content; the texts must be
    // drawn after it.
    p.fillRect(pixmap.rect(), g);
    p.setPen(Qt::white);
    QFont big(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
    p.setFont(big);
    p.drawText(QRect(0, 70, 520, 80), Qt::AlignCenter, QStringLiteral("DALORA"));
    QFont small(QStringLiteral("DejaVu Sans"), 13);
    p.setFont(small);
    p.drawText(QRect(0, 150, 520, 40), Qt::AlignCenter, QStringLiteral("Firma ve Kişi Telefon Rehberi"));
    p.setPen(QColor(200, 210, 230));
    // Drawn once, when the window is constructed: a firm name changed later does not reach this
    // picture.
    p.drawText(QRect(0, 240, 520, 30), Qt::AlignCenter, common::settings::Firma());
    return pixmap;
}

} // namespace

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName(QStringLiteral("Form14"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(splashPicture());
    layout->addWidget(picture);
    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setInterval(2000);
    m_timer.setSingleShot(true);
    // Each finished makes ProgramFlow create a MainWindow, so it must come once per showing.
    // Hiding first takes the splash away before that window is built; the object itself stays
    // until ProgramFlow deletes it.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timer.stop();
        hide();
        emit finished();
    });
}

void SplashWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ui::CentreOnScreen(this);
    // A further show event during the two seconds must not restart the wait.
    if (!m_timer.isActive())
        m_timer.start();
}

} // namespace shell
