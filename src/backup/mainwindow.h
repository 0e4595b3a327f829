#pragma once
#include "backup/archive.h"
#include "backup/backupfiles.h"
#include "backup/settings.h"

#include <QMainWindow>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace backup {

class Archiver;
class ProgressWindow;

struct ProgramContext {
    QString appFolder;
    BackupSettings settings;
    bool automatic = false;
};

// Yedek_Al_anaform: the backup program's main window, a fixed frame without minimise or
// maximise button.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Loads the history and the target and shows the program folder (not yet shown).
    explicit MainWindow(const ProgramContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    QString backupTarget() const;
    int sayac() const { return m_sayac; }
    ProgressWindow* progressWindow() const { return m_progress; }
    // Text for standard error when an automatic run fails.
    QString lastFailure() const { return m_lastFailure; }

    void LoadBackupHistory();
    void YEDEKLEE_BASLA(const QString& archivePath);

public slots:
    void startBackup();        // Command2 "YEDEK AL", and the automatic mode
    void chooseTarget();       // Command1 "GÖZAT..."
    void closeProgram();       // Command5 "KAPAT"
    void deleteEntry();        // Command3 "İPTAL ET"
    void restoreFromHistory(); // Command4 "GERİ YÜKLE"
    void restoreFromFile();    // Command6 "GÖZAT..."

signals:
    // The program ends with this exit status.
    void ended(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Operation { None, Backup, Restore };

    void end(int exitCode);
    void failBackup(const QString& text);
    void showProgress();
    void hideProgress();
    void onProgress(int percent);
    void onCompressionFinished(const ArchiveResult& result);
    void onExtractionFailed(const ArchiveResult& result);
    void onSelectionChanged();

    ProgramContext m_context;
    Archiver* m_archiver;
    ProgressWindow* m_progress;
    Operation m_operation = Operation::None;
    QString m_restorePath;
    HistoryEntry m_pendingEntry;
    int m_sayac = 0;
    bool m_ending = false;
    QString m_lastFailure;

    QLineEdit* m_targetBox;
    QLineEdit* m_sourceBox;
    QPushButton* m_chooseTargetButton;
    QPushButton* m_backupButton;
    QPushButton* m_deleteEntryButton;
    QPushButton* m_restoreEntryButton;
    QPushButton* m_closeButton;
    QPushButton* m_restoreFileButton;
    QTreeWidget* m_historyList;
};

} // namespace backup
