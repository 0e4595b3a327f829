#pragma once
// The small window shown while a send runs: a progress bar ("n / N" for a run of
// messages) and "İPTAL". It is application-modal and cannot be closed by the user.
#include "ui/fixeddialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace mail {

class BusyWindow : public ui::PlainDialog {
    Q_OBJECT
public:
    // counted: the window shows how many messages of how many have been tried.
    BusyWindow(QWidget* parent, bool counted);

    void setProgress(int done, int total);
    // Closes the window for good.
    void finish();

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_count = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_mayClose = false;
    bool m_cancelAsked = false;
};

} // namespace mail
