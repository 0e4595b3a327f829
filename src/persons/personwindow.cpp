/*
 * Builds the person directory window around one DirectoryList, which supplies the table, the
 * search controls and the record commands. The window arranges those widgets, adds a row of
 * command buttons and ties function keys to them by object name. ShowOrRaise keeps a single window
 * through g_open; calling the constructor directly bypasses that.
 */
#include "persons/personwindow.h"

#include "common/settings.h"
#include "directory/directorylist.h"
#include "persons/personprofile.h"
#include "ui/fixeddialog.h"
#include "ui/flowlayout.h"
#include "ui/keypreview.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace persons {
namespace {
// A QPointer turns null by itself when the window is deleted, so ShowOrRaise never meets a
// dangling pointer after a close.
QPointer<PersonWindow> g_open;
}

PersonWindow::PersonWindow(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("KİŞİ KAYIT REHBERİ"));
    // Closing destroys the window and the list it owns, so the next ShowOrRaise builds and loads a
    // new one.
    setAttribute(Qt::WA_DeleteOnClose);
    m_list = new directory::DirectoryList(PersonProfile(), this);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_list->view(), 1);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Picture1"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 4, 0, 0);
    common::SetTextColour(m_list->searchLabel(), Qt::blue);
    common::SetTextColour(m_list->countLabel(), Qt::blue);
    grid->addWidget(m_list->searchLabel(), 0, 0, 1, 2);
    grid->addWidget(m_list->searchBox(), 1, 0);
    grid->addWidget(m_list->searchButton(), 1, 1);
    grid->addWidget(m_list->categoryBox(), 2, 0);
    grid->addWidget(m_list->countLabel(), 2, 1, 1, 3);
    // Column 4 holds no widget of its own; it takes up the spare width so that the search controls
    // stay together on the left.
    grid->setColumnStretch(4, 1);
    m_list->searchBox()->setMinimumWidth(320);

    // The commands wrap onto a second row on a narrow screen; the list above gives way.
    auto* bar = new QWidget(panel);
    auto* buttons = new ui::FlowLayout(bar);
    buttons->setContentsMargins(0, 0, 0, 0);
    struct Command {
        // Becomes the button's object name, the same name BindFunctionKeys is given below.
        // Renaming one without the other breaks the shortcut.
        const char* name;
        QString caption;
        std::function<void()> run;
    };
    // A local copy lets the lambdas capture the pointer alone. The list is a child of this window,
    // as are the buttons.
    directory::DirectoryList* list = m_list;
    const QList<Command> commands = {
        {"Button1", QStringLiteral("KİŞİ EKLE -F2-"), [list] { list->addRecord(); }},
        {"Button3", QStringLiteral("KİŞİ SİL -F3-"), [list] { list->deleteRecord(); }},
        {"Button5", QStringLiteral("KİŞİ  DÜZENLE -F4-"), [list] { list->editRecord(); }},
        {"Button6", QStringLiteral("KATEGORİ EKLE -F5-"), [list] { list->showCategories(); }},
        {"Button2", QStringLiteral("MS EXCEL'E AKTAR"), [list] { list->exportList(); }},
        {"Command1", QStringLiteral("E-Posta Gönder -F10-"),
         [this] { directory::OpenMessage(this, QString(), common::settings::Firma()); }},
        {"Button7", QStringLiteral("ANA MENÜ"), [this] { close(); }},
    };
    for (const Command& c : commands) {
        const bool spreadsheet = QLatin1String(c.name) == QLatin1String("Button2");
        // The other formats stay beside the .xls export (Button2, the fifth button), in one
        // group that never wraps apart.
        QWidget* holder = bar;
        if (spreadsheet) {
            holder = new QWidget(bar);
            auto* group = new QHBoxLayout(holder);
            group->setContentsMargins(0, 0, 0, 0);
        }
        auto* b = new QPushButton(c.caption, holder);
        b->setObjectName(QString::fromLatin1(c.name));
        b->setAccessibleName(c.caption);
        // With this as context, Qt drops the connection when the window goes.
        connect(b, &QPushButton::clicked, this, c.run);
        if (spreadsheet) {
            holder->layout()->addWidget(b);
            holder->layout()->addWidget(m_list->makeExportButton(holder));
            holder->layout()->addWidget(m_list->makeImportButton(holder));
            holder->layout()->addWidget(m_list->makePrintButton(holder));
        }
        // For Button2 the whole holder becomes one item of the flow layout, which keeps its four
        // buttons in a row; every other command is an item by itself.
        buttons->addWidget(spreadsheet ? holder : b);
    }
    grid->addWidget(bar, 3, 0, 1, 5);
    layout->addWidget(panel);

    // The names are matched to object names, so the buttons have to exist by now. ExportButton and
    // ImportButton are not in the command table above; mail and category commands are.
    ui::BindFunctionKeys(this, {{Qt::Key_F2, "Button1"},
                                {Qt::Key_F3, "Button3"},
                                {Qt::Key_F4, "Button5"},
                                {Qt::Key_F5, "Button6"},
                                {Qt::Key_F8, "ExportButton"},
                                {Qt::Key_F9, "ImportButton"},
                                {Qt::Key_F10, "Command1"}});

    // Runs last, once the list's widgets have their place, and only in the constructor.
    m_list->KATEGORIYukle();
    m_list->DetayliAra();
}

PersonWindow* PersonWindow::ShowOrRaise(QWidget* owner)
{
    // With a window already open, owner is ignored and the existing parent stays.
    if (g_open) {
        g_open->showMaximized();
        g_open->raise();
        g_open->activateWindow();
        return g_open;
    }
    g_open = new PersonWindow(owner);
    g_open->showMaximized();
    return g_open;
}

} // namespace persons
