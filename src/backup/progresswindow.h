#pragma once
#include <QDialog>

class QProgressBar;
class QTimer;

namespace backup {

// Progressing: shown while an archive is written or read; the user cannot close it.
// Its timer shows the latest percentage every 10 ms.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(const int* percent, QWidget* parent = nullptr);
    QProgressBar* bar() const { return m_bar; }
    // Closing is only ours to do; the user has no way out.
    void finish();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const int* m_percent;
    QProgressBar* m_bar;
    QTimer* m_timer;
    bool m_closing = false;
};

} // namespace backup
