#pragma once
#include <QMainWindow>
#include <functional>

class QLabel;
class QPushButton;

namespace directory {
class DirectoryList;
}
namespace callerid {
class CallerPopup;
class IncomingCalls;
} // namespace callerid

namespace shell {

// The main window Form1: the company directory and the hub of the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    directory::DirectoryList* companies() const { return m_list; }
    callerid::IncomingCalls* incomingCalls() const { return m_calls; }

    // The safe exit: asks once, then ends the program.
    void guvenliCikis();
    // How the program ends on the safe exit; tests replace it.
    static void SetEndProgram(std::function<void()> end);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* addButton(QWidget* parent, const char* name, const QString& caption, std::function<void()> run);
    void placePopup();
    // The count of calls missed since the call log was last opened; hidden at none.
    void updateMissedCalls();
    void showMissedCalls(int missed);

    directory::DirectoryList* m_list;
    callerid::CallerPopup* m_popup = nullptr;
    callerid::IncomingCalls* m_calls = nullptr;
    QLabel* m_deviceStatus = nullptr;
    QPushButton* m_missedCalls = nullptr;
    bool m_ending = false;
};

} // namespace shell
