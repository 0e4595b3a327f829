#include "mainwindow.h"

#include "archiver.h"
#include "clock.h"
#include "dialogs.h"
#include "naming.h"
#include "progresswindow.h"
#include "texts.h"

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
constexpr int VisibleWidth = 600;
constexpr int VisibleHeight = 390;

void setBackColour(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, BackColour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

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

QLineEdit* makeReadOnlyBox(const QString& name, QLabel* label, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAccessibleName(label->text());
    label->setBuddy(e);
    return e;
}

}  // namespace

MainWindow::MainWindow(const ProgramContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_context(context),
      m_archiver(new Archiver(this)),
      m_progress(new ProgressWindow(&m_sayac, this))
{
    setObjectName(QStringLiteral("Yedek_Al_anaform"));
    setWindowTitle(texts::ProgramTitle);

    // What the user sees lies in a panel of the window's fixed size; the history list
    // sits below it, out of view.
    auto* visible = new QWidget(this);
    visible->setGeometry(0, 0, VisibleWidth, VisibleHeight);

    auto* frame2 = new QGroupBox(texts::Frame2, visible);
    frame2->setObjectName(QStringLiteral("Frame2"));
    auto* label3 = makeLabel(QStringLiteral("Label3"), texts::Label3, frame2);
    label3->setWordWrap(false);
    m_text2 = makeReadOnlyBox(QStringLiteral("Text2"), label3, frame2);
    auto* label1 = makeLabel(QStringLiteral("Label1"), texts::Label1, frame2);
    label1->setWordWrap(false);
    m_text1 = makeReadOnlyBox(QStringLiteral("Text1"), label1, frame2);
    m_command2 = makeButton(QStringLiteral("Command2"), texts::Command2, frame2);
    QPalette red = m_command2->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    m_command2->setPalette(red);
    m_command1 = makeButton(QStringLiteral("Command1"), texts::Command1, frame2);
    auto* label4 = makeLabel(QStringLiteral("Label4"), texts::Label4, frame2);
    QPalette redText = label4->palette();
    redText.setColor(QPalette::WindowText, Qt::red);
    label4->setPalette(redText);

    auto* grid = new QGridLayout(frame2);
    grid->addWidget(label3, 0, 0);
    grid->addWidget(m_text2, 0, 1);
    grid->addWidget(m_command2, 0, 2);
    grid->addWidget(label1, 1, 0);
    grid->addWidget(m_text1, 1, 1);
    grid->addWidget(m_command1, 1, 2);
    grid->addWidget(label4, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* label5 = makeLabel(QStringLiteral("Label5"), texts::Label5, visible);
    auto* label2 = makeLabel(QStringLiteral("Label2"), texts::Label2, visible);
    label2->setAlignment(Qt::AlignCenter);
    auto* label6 = makeLabel(QStringLiteral("Label6"), texts::Label6, visible);

    auto* frame3 = new QGroupBox(visible);
    frame3->setObjectName(QStringLiteral("Frame3"));
    m_command3 = makeButton(QStringLiteral("Command3"), texts::Command3, frame3);
    m_command4 = makeButton(QStringLiteral("Command4"), texts::Command4, frame3);
    m_command5 = makeButton(QStringLiteral("Command5"), texts::Command5, frame3);
    m_command6 = makeButton(QStringLiteral("Command6"), texts::Command6, frame3);
    m_command3->hide();
    m_command4->hide();
    auto* bottom = new QHBoxLayout(frame3);
    bottom->addWidget(m_command3);
    bottom->addWidget(m_command4);
    bottom->addStretch();
    bottom->addWidget(m_command5);
    bottom->addWidget(m_command6);

    auto* column = new QVBoxLayout(visible);
    column->addWidget(frame2);
    column->addWidget(label5);
    column->addWidget(label2);
    column->addWidget(label6);
    column->addStretch();
    column->addWidget(frame3);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setAccessibleName(texts::HistoryListName);
    m_list->setHeaderLabels({texts::ColumnDate, texts::ColumnTime, texts::ColumnPlace});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setGeometry(0, VisibleHeight + 8, VisibleWidth, 160);

    // Tab goes row by row: each box, then the button beside it.
    setTabOrder(m_text2, m_command2);
    setTabOrder(m_command2, m_text1);
    setTabOrder(m_text1, m_command1);

    setFixedSize(VisibleWidth, VisibleHeight);
    setBackColour(this);
    setBackColour(frame2);
    setBackColour(frame3);

    connect(m_command1, &QPushButton::clicked, this, &MainWindow::chooseTarget);
    connect(m_command2, &QPushButton::clicked, this, &MainWindow::startBackup);
    connect(m_command3, &QPushButton::clicked, this, &MainWindow::deleteEntry);
    connect(m_command4, &QPushButton::clicked, this, &MainWindow::restoreFromHistory);
    connect(m_command5, &QPushButton::clicked, this, &MainWindow::closeProgram);
    connect(m_command6, &QPushButton::clicked, this, &MainWindow::restoreFromFile);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &MainWindow::onSelectionChanged);
    connect(m_archiver, &Archiver::progress, this, &MainWindow::onProgress);
    connect(m_archiver, &Archiver::compressionFinished, this, &MainWindow::onCompressionFinished);
    connect(m_archiver, &Archiver::extractionFailed, this, &MainWindow::onExtractionFailed);

    LoadBackupHistory();
    m_text1->setText(LoadBackupTarget(m_context.appFolder));
    // Shown as it is: upper-casing would name another folder on a case-sensitive disk.
    m_text2->setText(QDir::toNativeSeparators(m_context.appFolder));

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

QString MainWindow::backupTarget() const
{
    return m_text1->text();
}

void MainWindow::LoadBackupHistory()
{
    const auto entries = backup::LoadBackupHistory(m_context.appFolder);
    if (!entries)
        return;
    m_list->clear();
    for (const HistoryEntry& e : *entries)
        m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{e.date, e.time, e.path}));
}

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

void MainWindow::showProgress()
{
    if (m_context.automatic)
        return;
    m_progress->show();
}

void MainWindow::hideProgress()
{
    m_progress->finish();
}

void MainWindow::chooseTarget()
{
    m_text1->setText(Dialogs::current().chooseFolder(this, texts::ChooseTargetTitle));
    SaveBackupTarget(m_context.appFolder, m_text1->text());
}

void MainWindow::closeProgram()
{
    SaveBackupTarget(m_context.appFolder, m_text1->text());
    end(0);
}

void MainWindow::failBackup(const QString& text)
{
    m_operation = Operation::None;
    hideProgress();
    if (m_context.automatic) {
        m_lastFailure = text;
        end(1);
        return;
    }
    Dialogs::current().message(this, QMessageBox::Critical, QString(), text);
}

void MainWindow::startBackup()
{
    if (m_archiver->isBusy())
        return;
    const QString target = m_text1->text();
    if (target.isEmpty()) {
        Dialogs::current().message(this, QMessageBox::Critical, texts::ErrorTitle, texts::ChooseTarget);
        return;
    }
    const QDateTime when = now();
    const QString dayName = dayFolderName(when.date());
    const QString dayFolder = joinPath(target, dayName);
    // Only the user may look into the day folder: the archives open with a known password.
    if (!QFileInfo(dayFolder).isDir()
        && !QDir(target).mkdir(dayName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        failBackup(texts::BackupFailed + QLatin1Char('\n')
                   + texts::ReasonDayFolder.arg(QDir::toNativeSeparators(dayFolder)));
        return;
    }
    const QString archivePath = joinPath(dayFolder, archiveFileName(when));
    m_operation = Operation::Backup;

    // The history line goes first, so the archive holds a history that names it.
    const QDateTime stamp = now();
    m_pendingEntry = {dateText(stamp.date()), timeText(stamp.time()), archivePath};
    if (!AppendBackupHistory(m_context.appFolder, m_pendingEntry)) {
        failBackup(texts::BackupFailed + QLatin1Char('\n')
                   + texts::HistoryNotWritten.arg(QDir::toNativeSeparators(m_context.appFolder)));
        return;
    }
    LoadBackupHistory();

    m_sayac = 0;
    CompressRequest request;
    request.sourceFolder = m_context.appFolder;
    request.archivePath = archivePath;
    request.password = m_context.settings.archivePassword;
    request.excludedFiles = {joinPath(m_context.appFolder, LockFileName)};
    m_archiver->compress(request);
    showProgress();
}

void MainWindow::onProgress(int percent)
{
    m_sayac = percent;
    if (percent == 100 && m_operation == Operation::Restore) {
        m_operation = Operation::None;
        hideProgress();
        Dialogs::current().message(this, QMessageBox::Information, QString(), texts::RestoreDone);
        writeRestoreMarker(m_context.appFolder);
        end(0);
    }
}

void MainWindow::onCompressionFinished(const ArchiveResult& result)
{
    if (m_operation != Operation::Backup)
        return;
    if (!result.ok()) {
        removeHistoryLine(m_context.appFolder, m_pendingEntry);
        LoadBackupHistory();
        failBackup(describeFailure(result, false));
        return;
    }
    m_operation = Operation::None;
    hideProgress();
    if (!m_context.automatic)
        Dialogs::current().message(this, QMessageBox::Information, QString(), texts::BackupDone);
    SaveBackupTarget(m_context.appFolder, m_text1->text());
    end(0);
}

void MainWindow::onExtractionFailed(const ArchiveResult& result)
{
    if (m_operation != Operation::Restore)
        return;
    m_operation = Operation::None;
    hideProgress();
    Dialogs::current().message(this, QMessageBox::Critical, QString(), describeFailure(result, true));
}

void MainWindow::YEDEKLEE_BASLA(const QString& archivePath)
{
    if (m_archiver->isBusy())
        return;
    if (!QFileInfo(archivePath).isFile()) {
        Dialogs::current().message(this, QMessageBox::Critical, QString(), texts::ArchiveUnreachable);
        return;
    }
    m_restorePath = archivePath;
    m_operation = Operation::Restore;
    RestoreRequest request;
    request.archivePath = archivePath;
    request.destinationFolder = m_context.appFolder;
    request.password = m_context.settings.archivePassword;
    request.skippedEntries = {LockFileName};
    request.safetyCopyName = safetyCopyName(now());
    m_archiver->extract(request);
    showProgress();
}

void MainWindow::restoreFromFile()
{
    const QString path = Dialogs::current().chooseFile(this, QString(), texts::ArchiveFilter);
    if (path.isEmpty())
        return;
    if (Dialogs::current().question(this, QMessageBox::Information, QString(), texts::AskRestore) != QMessageBox::Yes)
        return;
    m_sayac = 0;
    YEDEKLEE_BASLA(path);
}

void MainWindow::restoreFromHistory()
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (m_list->topLevelItemCount() == 0 || !item)
        return;
    if (Dialogs::current().question(this, QMessageBox::Question, QString(), texts::AskRestore) != QMessageBox::Yes)
        return;
    m_sayac = 0;
    YEDEKLEE_BASLA(item->text(2));
}

void MainWindow::deleteEntry()
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (m_list->topLevelItemCount() == 0 || !item)
        return;
    if (Dialogs::current().question(this, QMessageBox::Question, texts::WarningTitle, texts::AskDeleteEntry)
        != QMessageBox::Yes)
        return;
    if (!deleteHistoryPath(m_context.appFolder, item->text(2)))
        Dialogs::current().message(this, QMessageBox::Critical, texts::ErrorTitle,
                                   texts::HistoryNotWritten.arg(QDir::toNativeSeparators(m_context.appFolder)));
    LoadBackupHistory();
    m_command3->hide();
    m_command4->hide();
}

void MainWindow::onSelectionChanged()
{
    if (!m_list->selectedItems().isEmpty()) {
        m_command3->show();
        m_command4->show();
    }
}

}  // namespace backup
