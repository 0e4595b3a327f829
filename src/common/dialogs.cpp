#include "common/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <pwd.h>
#include <unistd.h>

// Resources of a static library are brought in by name, outside any namespace.
static void initCommonResources() { Q_INIT_RESOURCE(common); }

namespace common {
namespace {

QString g_programTitle = QStringLiteral("DALORA");

// The last folder chosen outlives the program: the backup program ends after every job.
QString lastFolderFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/dalora/son-klasor.ini");
}

void rememberFolder(const QString& folder)
{
    QSettings(lastFolderFile(), QSettings::IniFormat).setValue(QStringLiteral("Klasor"), folder);
}

QString userName()
{
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Qt's own chooser, not the desktop's: it speaks the program's Turkish translation and
// shows the places given to it.
void prepareChooser(QFileDialog& dialog, const QString& title, const QString& start)
{
    dialog.setWindowTitle(title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QList<QUrl> places {QUrl::fromLocalFile(QDir::homePath())};
    for (const QString& drive : RemovableDriveFolders(RemovableDriveRoots()))
        places << QUrl::fromLocalFile(drive);
    dialog.setSidebarUrls(places);
    const QFileInfo info(start);
    if (info.isDir()) {
        dialog.setDirectory(start);
    } else {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
}

QString chosen(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString titleOr(const QString& title) { return title.isEmpty() ? g_programTitle : title; }

class QtDialogs final : public Dialogs {
public:
    void message(QWidget* parent, Icon icon, const QString& title, const QString& text) override
    {
        QMessageBox box(toQt(icon), titleOr(title), text, QMessageBox::Ok, parent);
        box.exec();
    }
    bool askYesNo(QWidget* parent, Icon icon, const QString& title, const QString& text) override
    {
        QMessageBox box(toQt(icon), titleOr(title), text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& startName, const QString& filter) override
    {
        QFileDialog dialog(parent);
        QString start = startName.isEmpty() ? ChooserStartFolder() : startName;
        if (QFileInfo(start).isRelative())
            start = QDir(ChooserStartFolder()).filePath(start);
        prepareChooser(dialog, title, start);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
        const QString path = chosen(dialog);
        if (!path.isEmpty())
            rememberFolder(QFileInfo(path).absolutePath());
        return path;
    }
    QString chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) override
    {
        QFileDialog dialog(parent);
        prepareChooser(dialog, title, startFolder.isEmpty() ? ChooserStartFolder() : startFolder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        const QString path = chosen(dialog);
        if (!path.isEmpty())
            rememberFolder(path);
        return path;
    }
    std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) override
    {
        const QColor c = QColorDialog::getColor(initial, parent);
        if (!c.isValid())
            return std::nullopt;
        return c;
    }
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& initial) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, titleOr(title), label, QLineEdit::Normal, initial, &ok);
        if (!ok)
            return std::nullopt;
        return text;
    }
};

QtDialogs g_qtDialogs;
Dialogs* g_installed = nullptr;

} // namespace

Dialogs& Dialogs::get() { return g_installed ? *g_installed : g_qtDialogs; }

void Dialogs::install(Dialogs* dialogs) { g_installed = dialogs; }

QString Dialogs::programTitle() { return g_programTitle; }

void Dialogs::setProgramTitle(const QString& title) { g_programTitle = title; }

QStringList RemovableDriveFolders(const QStringList& roots)
{
    QStringList out;
    for (const QString& root : roots) {
        for (const QFileInfo& info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            out << info.absoluteFilePath();
    }
    return out;
}

QStringList RemovableDriveRoots()
{
    const QString user = userName();
    if (user.isEmpty())
        return {};
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
}

QString ChooserStartFolder()
{
    const QString last = QSettings(lastFolderFile(), QSettings::IniFormat).value(QStringLiteral("Klasor")).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

QIcon ProgramIcon()
{
    initCommonResources();
    return QIcon(QStringLiteral(":/common/dalora.svg"));
}

} // namespace common
