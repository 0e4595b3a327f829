#pragma once
#include <QTimer>
#include <QWidget>

namespace shell {

// The splash window Form14: no border, a picture, and Timer1 (2000 ms) that hands over
// to the main window once.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    QTimer* timer() { return &m_timer; }

signals:
    void finished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer m_timer;
};

} // namespace shell
