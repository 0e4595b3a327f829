/*
 * Runs one backup or restore at a time from a fixed window and gives the exit status through
 * ended(). The slots check their input and hand a request to the Archiver, whose signals come back
 * to the handlers here; m_operation tells a handler whether the result is one it waits for. A
 * backup concludes in onCompressionFinished(), a restore succeeds when onProgress() sees 100 and
 * fails through onExtractionFailed(). The progress window reads m_sayac through a pointer, so a
 * run sets it to 0 before it starts.
 */
#include "backup/mainwindow.h"

#include "backup/archiver.h"
#include "backup/naming.h"
#include "backup/progresswindow.h"
#include "backup/texts.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "common/panel.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace backup {
namespace {

const QColor BackColour(181, 182, 181);
// Size in pixels of the panel and the window; the history list is placed from VisibleHeight, so a
// new height moves it along.
constexpr int VisibleWidth = 600;
constexpr int VisibleHeight = 390;

void setBackColour(QWidget* w) { common::UseLightPanel(w, BackColour); }

// The caption doubles as the accessible name; for Command1 and Command6 the constructor replaces
// it with a fuller one afterwards.
QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

// The label needs its text beforehand, because it is copied here as the accessible name. The user
// cannot type into the box: its text comes from the constructor and, for the target, from
// chooseTarget().
QLineEdit* makeReadOnlyBox(const QString& name, QLabel* label, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAccessibleName(label->text());
    label->setBuddy(e);
    return e;
}

} // namespace

// The progress window receives the address of m_sayac before that member is initialised, since
// members are set up in the order the class declares them. This works because the window only
// keeps the pointer and reads it first when it is shown.
MainWindow::MainWindow(const ProgramContext& context, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_context(context), m_archiver(new Archiver(this)), m_progress(new ProgressWindow(&m_sayac, this))
{
    setObjectName(QStringLiteral("Yedek_Al_anaform"));
    setWindowTitle(texts::ProgramTitle);
    setWindowIcon(common::ProgramIcon());

    // What the user sees lies in a panel of the window's fixed size; the history list
    // sits below it, out of view.
    auto* content = new QWidget(this);
    setCentralWidget(content);
    auto* visible = new QWidget(content);
    visible->setGeometry(0, 0, VisibleWidth, VisibleHeight);

    auto* frame2 = new QGroupBox(texts::OptionsFrame, visible);
    frame2->setObjectName(QStringLiteral("Frame2"));
    auto* label3 = makeLabel(QStringLiteral("Label3"), texts::SourceLabel, frame2);
    label3->setWordWrap(false);
    m_sourceBox = makeReadOnlyBox(QStringLiteral("Text2"), label3, frame2);
    auto* label1 = makeLabel(QStringLiteral("Label1"), texts::TargetLabel, frame2);
    label1->setWordWrap(false);
    m_targetBox = makeReadOnlyBox(QStringLiteral("Text1"), label1, frame2);
    m_backupButton = makeButton(QStringLiteral("Command2"), texts::BackupCaption, frame2);
    QPalette red = m_backupButton->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    m_backupButton->setPalette(red);
    m_chooseTargetButton = makeButton(QStringLiteral("Command1"), texts::ChooseTargetCaption, frame2);
    m_chooseTargetButton->setAccessibleName(texts::ChooseTargetName);
    auto* label4 = makeLabel(QStringLiteral("Label4"), texts::TargetAdvice, frame2);

    auto* grid = new QGridLayout(frame2);
    grid->addWidget(label3, 0, 0);
    grid->addWidget(m_sourceBox, 0, 1);
    grid->addWidget(m_backupButton, 0, 2);
    grid->addWidget(label1, 1, 0);
    grid->addWidget(m_targetBox, 1, 1);
    grid->addWidget(m_chooseTargetButton, 1, 2);
    grid->addWidget(label4, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* label5 = makeLabel(QStringLiteral("Label5"), texts::BackupHowTo, visible);
    auto* label2 = makeLabel(QStringLiteral("Label2"), texts::SeveralProgramsWarning, visible);
    label2->setAlignment(Qt::AlignCenter);
    auto* label6 = makeLabel(QStringLiteral("Label6"), texts::RestoreHowTo, visible);

    auto* frame3 = new QGroupBox(visible);
    frame3->setObjectName(QStringLiteral("Frame3"));
    m_deleteEntryButton = makeButton(QStringLiteral("Command3"), texts::DeleteEntryCaption, frame3);
    m_restoreEntryButton = makeButton(QStringLiteral("Command4"), texts::RestoreEntryCaption, frame3);
    m_closeButton = makeButton(QStringLiteral("Command5"), texts::CloseCaption, frame3);
    m_restoreFileButton = makeButton(QStringLiteral("Command6"), texts::RestoreFileCaption, frame3);
    m_restoreFileButton->setAccessibleName(texts::RestoreFileName);
    // These two act on a history line, so they stay hidden until onSelectionChanged() sees one
    // selected.
    m_deleteEntryButton->hide();
    m_restoreEntryButton->hide();
    auto* bottom = new QHBoxLayout(frame3);
    bottom->addWidget(m_deleteEntryButton);
    bottom->addWidget(m_restoreEntryButton);
    bottom->addStretch();
    bottom->addWidget(m_closeButton);
    bottom->addWidget(m_restoreFileButton);

    auto* column = new QVBoxLayout(visible);
    column->addWidget(frame2);
    column->addWidget(label5);
    column->addWidget(label2);
    column->addWidget(label6);
    column->addStretch();
    column->addWidget(frame3);

    m_historyList = new QTreeWidget(content);
    m_historyList->setObjectName(QStringLiteral("ListView1"));
    m_historyList->setAccessibleName(texts::HistoryListName);
    m_historyList->setHeaderLabels({texts::ColumnDate, texts::ColumnTime, texts::ColumnPlace});
    m_historyList->setRootIsDecorated(false);
    m_historyList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The top is 390 + 8 = 398, while the window's last row of pixels is 389.
    m_historyList->setGeometry(0, VisibleHeight + 8, VisibleWidth, 160);

    // Tab goes row by row: each box, then the button beside it.
    setTabOrder(m_sourceBox, m_backupButton);
    setTabOrder(m_backupButton, m_targetBox);
    setTabOrder(m_targetBox, m_chooseTargetButton);

    setFixedSize(VisibleWidth, VisibleHeight);
    setBackColour(this);
    setBackColour(content);
    setBackColour(frame2);
    setBackColour(frame3);
    common::SetTextColour(label4, Qt::red);

    connect(m_chooseTargetButton, &QPushButton::clicked, this, &MainWindow::chooseTarget);
    connect(m_backupButton, &QPushButton::clicked, this, &MainWindow::startBackup);
    connect(m_deleteEntryButton, &QPushButton::clicked, this, &MainWindow::deleteEntry);
    connect(m_restoreEntryButton, &QPushButton::clicked, this, &MainWindow::restoreFromHistory);
    connect(m_closeButton, &QPushButton::clicked, this, &MainWindow::closeProgram);
    connect(m_restoreFileButton, &QPushButton::clicked, this, &MainWindow::restoreFromFile);
    connect(m_historyList, &QTreeWidget::itemSelectionChanged, this, &MainWindow::onSelectionChanged);
    // onProgress() serves both operations; the two handlers after it serve one each and ignore a
    // signal that comes under another operation.
    connect(m_archiver, &Archiver::progress, this, &MainWindow::onProgress);
    connect(m_archiver, &Archiver::compressionFinished, this, &MainWindow::onCompressionFinished);
    connect(m_archiver, &Archiver::extractionFailed, this, &MainWindow::onExtractionFailed);

    LoadBackupHistory();
    m_targetBox->setText(LoadBackupTarget(m_context.appFolder));
    // Shown as it is: upper-casing would name another folder on a case-sensitive disk.
    m_sourceBox->setText(QDir::toNativeSeparators(m_context.appFolder));

    // Needs the fixed size set above. On a free area of 1920 x 1040 at the origin the centres are
    // (959, 519) and (299, 194), so the window goes to (660, 325).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

QString MainWindow::backupTarget() const { return m_targetBox->text(); }

// Refills the list from the history file. The inner call is qualified because this member hides
// the free function of the same name. If the history cannot be read, the list stays as it was.
// Column 2 must remain the archive path: restoreFromHistory() and deleteEntry() read it back from
// there.
void MainWindow::LoadBackupHistory()
{
    const auto entries = backup::LoadBackupHistory(m_context.appFolder);
    if (!entries)
        return;
    m_historyList->clear();
    for (const HistoryEntry& e : *entries)
        m_historyList->addTopLevelItem(new QTreeWidgetItem(QStringList {e.date, e.time, e.path}));
}

// m_ending is set first, because closeEvent() refuses to close without it and a listener may close
// the window straight from ended(). It is not set back, so this step is final.
void MainWindow::end(int exitCode)
{
    m_ending = true;
    hideProgress();
    emit ended(exitCode);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only KAPAT and the end of a backup or restore close this window.
    if (!m_ending)
        event->ignore();
}

// An automatic run shows no window. hideProgress() may be called all the same, since finish() on a
// window that was not shown has no visible effect.
void MainWindow::showProgress()
{
    if (m_context.automatic)
        return;
    m_progress->show();
}

void MainWindow::hideProgress() { m_progress->finish(); }

// The target is saved at once and not only after a backup, so the next start finds it again.
void MainWindow::chooseTarget()
{
    m_targetBox->setText(common::Dialogs::get().chooseFolder(this, texts::ChooseTargetTitle, QString()));
    SaveBackupTarget(m_context.appFolder, m_targetBox->text());
}

void MainWindow::closeProgram()
{
    SaveBackupTarget(m_context.appFolder, m_targetBox->text());
    end(0);
}

// Common end of a backup that failed. An automatic run has nobody to answer a message, so the text
// is kept for lastFailure() and the program ends with status 1; the text is stored before end(),
// as a listener of ended() may ask for it. Otherwise the user sees the message and the window
// stays open for another try.
void MainWindow::failBackup(const QString& text)
{
    m_operation = Operation::None;
    hideProgress();
    if (m_context.automatic) {
        m_lastFailure = text;
        end(1);
        return;
    }
    common::Message(this, common::Icon::Error, QString(), text);
}

// Makes the day folder, writes the history line and starts the archiver; the outcome arrives in
// onCompressionFinished(). With the target /yedek, at 14:07:09 on 5 March 2010, the archive is
// /yedek/05.03.2010/532010.1479.ksd.
void MainWindow::startBackup()
{
    if (m_archiver->isBusy())
        return;
    const QString target = m_targetBox->text();
    if (target.isEmpty()) {
        common::Message(this, common::Icon::Error, texts::ErrorTitle, texts::ChooseTarget);
        return;
    }
    // One moment names both the folder and the file, so a run around midnight cannot put a file of
    // one day into the folder of the next.
    const QDateTime when = common::now();
    const QString dayName = DayFolderName(when.date());
    const QString dayFolder = common::JoinPath(target, dayName);
    // Only the user may look into the day folder: the archives open with a known password.
    if (!QFileInfo(dayFolder).isDir()
        && !QDir(target).mkdir(dayName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        failBackup(texts::BackupFailed + QLatin1Char('\n')
                   + texts::ReasonDayFolder.arg(QDir::toNativeSeparators(dayFolder)));
        return;
    }
    const QString archivePath = common::JoinPath(dayFolder, ArchiveFileName(when));
    // Set before compress(), because onCompressionFinished() drops any result that comes without
    // it.
    m_operation = Operation::Backup;

    // The history line goes first, so the archive holds a history that names it.
    const QDateTime stamp = common::now();
    // Kept in a member so that onCompressionFinished() can take this same line out again if the
    // archive fails.
    m_pendingEntry = {DateText(stamp.date()), TimeText(stamp.time()), archivePath};
    if (!AppendBackupHistory(m_context.appFolder, m_pendingEntry)) {
        failBackup(texts::BackupFailed + QLatin1Char('\n')
                   + texts::HistoryNotWritten.arg(QDir::toNativeSeparators(m_context.appFolder)));
        return;
    }
    LoadBackupHistory();

    // An earlier run that failed may have left its last figure here, and the progress window would
    // open on it.
    m_sayac = 0;
    CompressRequest request;
    request.sourceFolder = m_context.appFolder;
    request.archivePath = archivePath;
    request.password = m_context.settings.archivePassword;
    request.excludedFiles = {common::JoinPath(m_context.appFolder, LockFileName)};
    m_archiver->compress(request);
    showProgress();
}

// For a backup this only stores the figure. For a restore 100 means success, and m_operation is
// cleared before the message opens, so a second 100 cannot run the ending twice. The marker and
// the narrowing of the files come before end(), since the program may be gone after it.
void MainWindow::onProgress(int percent)
{
    m_sayac = percent;
    if (percent == 100 && m_operation == Operation::Restore) {
        m_operation = Operation::None;
        hideProgress();
        common::Message(this, common::Icon::Information, QString(), texts::RestoreDone);
        WriteRestoreMarker(m_context.appFolder);
        NarrowOwnFiles(m_context.appFolder);
        end(0);
    }
}

void MainWindow::onCompressionFinished(const ArchiveResult& result)
{
    if (m_operation != Operation::Backup)
        return;
    if (!result.ok()) {
        // The history line was written ahead of the archive, so a failed archive must take it
        // back; the list is then read again to match the file.
        RemoveHistoryLine(m_context.appFolder, m_pendingEntry);
        LoadBackupHistory();
        failBackup(DescribeFailure(result, false));
        return;
    }
    m_operation = Operation::None;
    hideProgress();
    if (!m_context.automatic)
        common::Message(this, common::Icon::Information, QString(), texts::BackupDone);
    SaveBackupTarget(m_context.appFolder, m_targetBox->text());
    end(0);
}

// Unlike a finished restore, a failed one does not end the program: the window stays and the user
// may choose another archive.
void MainWindow::onExtractionFailed(const ArchiveResult& result)
{
    if (m_operation != Operation::Restore)
        return;
    m_operation = Operation::None;
    hideProgress();
    common::Message(this, common::Icon::Error, QString(), DescribeFailure(result, true));
}

// Starts the restore of one archive into the program folder; both restore slots end here. They set
// m_sayac to 0 first, as this method does not. A path that is missing or names a folder is refused
// before m_operation changes.
void MainWindow::YEDEKLEE_BASLA(const QString& archivePath)
{
    if (m_archiver->isBusy())
        return;
    if (!QFileInfo(archivePath).isFile()) {
        common::Message(this, common::Icon::Error, QString(), texts::ArchiveUnreachable);
        return;
    }
    m_restorePath = archivePath;
    m_operation = Operation::Restore;
    RestoreRequest request;
    request.archivePath = archivePath;
    request.destinationFolder = m_context.appFolder;
    request.password = m_context.settings.archivePassword;
    // compress() leaves this file out already; skipping it here covers an archive that holds one
    // all the same.
    request.skippedEntries = {LockFileName};
    request.safetyCopyFolder = SafetyCopyName(common::now());
    m_archiver->extract(request);
    showProgress();
}

void MainWindow::restoreFromFile()
{
    const QString path = common::Dialogs::get().openFile(this, QString(), QString(), texts::ArchiveFilter);
    // An empty path means that no file was chosen, so the question is not asked.
    if (path.isEmpty())
        return;
    if (!common::AskYesNo(this, common::Icon::Information, QString(), texts::AskRestore))
        return;
    m_sayac = 0;
    YEDEKLEE_BASLA(path);
}

// The question comes before anything is touched. Whether the archive still exists is checked in
// YEDEKLEE_BASLA(), since a history line can outlive its file.
void MainWindow::restoreFromHistory()
{
    QTreeWidgetItem* item = m_historyList->currentItem();
    if (m_historyList->topLevelItemCount() == 0 || !item)
        return;
    if (!common::AskYesNo(this, common::Icon::Question, QString(), texts::AskRestore))
        return;
    m_sayac = 0;
    YEDEKLEE_BASLA(item->text(2));
}

void MainWindow::deleteEntry()
{
    QTreeWidgetItem* item = m_historyList->currentItem();
    if (m_historyList->topLevelItemCount() == 0 || !item)
        return;
    if (!common::AskYesNo(this, common::Icon::Question, texts::WarningTitle, texts::AskDeleteEntry))
        return;
    // The path identifies what to delete; date and time are not compared. After a failure the list
    // is still read again, so it shows what the file really holds.
    if (!DeleteHistoryPath(m_context.appFolder, item->text(2)))
        common::Message(this, common::Icon::Error, texts::ErrorTitle,
                        texts::HistoryNotWritten.arg(QDir::toNativeSeparators(m_context.appFolder)));
    LoadBackupHistory();
    // onSelectionChanged() only ever shows these buttons, so they have to be hidden here, now that
    // the chosen line is gone.
    m_deleteEntryButton->hide();
    m_restoreEntryButton->hide();
}

void MainWindow::onSelectionChanged()
{
    if (!m_historyList->selectedItems().isEmpty()) {
        m_deleteEntryButton->show();
        m_restoreEntryButton->show();
    }
}

} // namespace backup
