/*
 * Shows message boxes, text questions and file choosers behind the Dialogs interface; get() hands
 * out the installed implementation or else the Qt one. The choosers share one path: a start place
 * is worked out, prepareChooser() applies it, chosen() runs the dialog, and the folder of an
 * accepted path is written to an ini file where ChooserStartFolder() finds it next time. A cancel
 * comes back as an empty string or nullopt, depending on the method. Title and installed pointer
 * are plain globals, to be set from the GUI thread.
 */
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
#include <QPushButton>

#include <algorithm>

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
    // The temporary QSettings writes its file when it is destroyed at the end of this statement.
    QSettings(lastFolderFile(), QSettings::IniFormat).setValue(QStringLiteral("Klasor"), folder);
}

QString userName()
{
    // The account database comes first, since USER can be missing from the environment or be set
    // to something else.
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
    // A start that is not an existing folder is taken as a file path: /home/a/x.txt opens /home/a
    // with x.txt selected, whether or not that file exists.
    if (info.isDir()) {
        dialog.setDirectory(start);
    } else {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
}

QString chosen(QFileDialog& dialog)
{
    // An empty result means cancelled; callers test for it before they remember a folder, so a
    // cancel leaves the last one in place.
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
    // No default label, so a compiler that checks switches can point out a new Icon value not
    // handled here.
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
        // Enter on an unread question must not confirm it. Escape counts as No too, as only a Yes
        // gives true.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& startName, const QString& filter) override
    {
        QFileDialog dialog(parent);
        QString start = startName.isEmpty() ? ChooserStartFolder() : startName;
        // A bare name is placed in the remembered folder; QFileInfo would otherwise resolve it
        // against the working directory. With /home/a/docs remembered, "x.txt" becomes
        // /home/a/docs/x.txt.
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
        // QColorDialog reports a cancel as an invalid colour.
        if (!c.isValid())
            return std::nullopt;
        return c;
    }
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& initial) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, titleOr(title), label, QLineEdit::Normal, initial, &ok);
        // ok separates a cancel from an empty text that was accepted; the text alone cannot.
        if (!ok)
            return std::nullopt;
        return text;
    }
    QString saveFile(QWidget* parent, const QString& title, const QString& startPath, const QString& filter) override
    {
        QFileDialog dialog(parent);
        QString start = startPath.isEmpty() ? ChooserStartFolder() : startPath;
        if (QFileInfo(start).isRelative())
            start = QDir(ChooserStartFolder()).filePath(start);
        prepareChooser(dialog, title, QFileInfo(start).absolutePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // An existing file is returned without a question, so asking before writing over it is
        // left to the caller.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilter(filter);
        dialog.selectFile(QFileInfo(start).fileName());
        const QString path = chosen(dialog);
        if (!path.isEmpty())
            rememberFolder(QFileInfo(path).absolutePath());
        return path;
    }
    std::optional<QString> chooseText(QWidget* parent, const QString& title, const QString& label,
                                      const QStringList& items, const QString& initial, bool editable) override
    {
        bool ok = false;
        // indexOf gives -1 for an unknown text, which is raised to the first entry.
        const int current = std::max(0, int(items.indexOf(initial)));
        QStringList offered = items;
        // A current value missing from the list is still offered, in front: items A, B with
        // initial X show X, A, B with X selected. Without this, accepting the dialog untouched
        // would change the value.
        if (!initial.isEmpty() && !items.contains(initial))
            offered.prepend(initial);
        const QString text
            = QInputDialog::getItem(parent, titleOr(title), label, offered,
                                    initial.isEmpty() || items.contains(initial) ? current : 0, editable, &ok);
        if (!ok)
            return std::nullopt;
        return text;
    }
    int askChoice(QWidget* parent, Icon icon, const QString& title, const QString& text,
                  const QStringList& choices) override
    {
        QMessageBox box(toQt(icon), titleOr(title), text, QMessageBox::NoButton, parent);
        QList<QAbstractButton*> buttons;
        for (const QString& c : choices)
            buttons << box.addButton(c, QMessageBox::AcceptRole);
        // Like a No, the last choice (the cancel) is the safe default and what Escape presses.
        if (!buttons.isEmpty()) {
            box.setDefaultButton(static_cast<QPushButton*>(buttons.last()));
            box.setEscapeButton(buttons.last());
        }
        box.exec();
        // The index follows the order of choices, not where the style places the buttons. With
        // three choices Escape gives 2; with an empty list no button is known here and the result
        // is -1.
        return int(buttons.indexOf(box.clickedButton()));
    }
};

QtDialogs g_qtDialogs;
// Not owned: whoever installs an object keeps it alive until another one, or null for the Qt
// dialogs, is installed.
Dialogs* g_installed = nullptr;

} // namespace

Dialogs& Dialogs::get() { return g_installed ? *g_installed : g_qtDialogs; }

// An implementation that does not override this, or askChoice() below, behaves as if the user had
// cancelled.
QString Dialogs::saveFile(QWidget*, const QString&, const QString&, const QString&) { return QString(); }

// Falls back to a free text question: the list is dropped, but the initial value is still offered.
std::optional<QString> Dialogs::chooseText(QWidget* parent, const QString& title, const QString& label,
                                           const QStringList&, const QString& initial, bool)
{
    return askText(parent, title, label, initial);
}

int Dialogs::askChoice(QWidget*, Icon, const QString&, const QString&, const QStringList&) { return -1; }

void Dialogs::install(Dialogs* dialogs) { g_installed = dialogs; }

QString Dialogs::programTitle() { return g_programTitle; }

void Dialogs::setProgramTitle(const QString& title) { g_programTitle = title; }

QStringList RemovableDriveFolders(const QStringList& roots)
{
    QStringList out;
    for (const QString& root : roots) {
        // Each direct subfolder counts as one drive, sorted by name within its root. A root that
        // does not exist adds nothing.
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
    // Where drives are mounted differs between Linux systems, so both places are returned without
    // checking that they exist.
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
}

QString ChooserStartFolder()
{
    const QString last = QSettings(lastFolderFile(), QSettings::IniFormat).value(QStringLiteral("Klasor")).toString();
    // The remembered folder may be gone, for example with an unplugged drive; the home folder then
    // takes its place.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

QIcon ProgramIcon()
{
    // Must come before the ":/" path is used: without it the linker can leave the resources out
    // and the icon stays empty. Repeated calls do no harm.
    initCommonResources();
    return QIcon(QStringLiteral(":/common/dalora.svg"));
}

} // namespace common
