/*
 * Gives the program one place to ask the user something, backed by Qt's standard dialogs unless
 * another Dialogs object is installed. Callers go through Dialogs::get, which looks up the current
 * object at each call, so a replacement takes effect from the next get. The program title is
 * shared state that fills in where a message or text prompt has no title.
 */
#include "ui/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace ui {
namespace {

QString g_programTitle = QStringLiteral("DALORA");

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QString titleOr(const QString& title)
{
    return title.isEmpty() ? g_programTitle : title;
}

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
        // Enter on an untouched box answers No, so a yes has to be chosen on purpose.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& startName,
                     const QString& filter) override
    {
        // A cancelled dialog gives a null string, so callers test for empty; chooseFolder behaves
        // the same.
        return QFileDialog::getOpenFileName(parent, title, startName, filter);
    }
    QString chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) override
    {
        return QFileDialog::getExistingDirectory(parent, title, startFolder);
    }
    std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) override
    {
        const QColor c = QColorDialog::getColor(initial, parent);
        // Qt reports a cancelled colour dialog as an invalid colour.
        if (!c.isValid())
            return std::nullopt;
        return c;
    }
    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& initial) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, titleOr(title), label, QLineEdit::Normal, initial, &ok);
        // ok tells a cancel from an empty text that the user confirmed, which is returned as a
        // value.
        if (!ok)
            return std::nullopt;
        return text;
    }
};

QtDialogs g_qtDialogs;
Dialogs* g_installed = nullptr;

} // namespace

Dialogs& Dialogs::get()
{
    return g_installed ? *g_installed : g_qtDialogs;
}

// Only the pointer is kept: the caller still owns the object and must keep it alive while
// installed. Null brings the Qt dialogs back.
void Dialogs::install(Dialogs* dialogs)
{
    g_installed = dialogs;
}

QString Dialogs::programTitle()
{
    return g_programTitle;
}

void Dialogs::setProgramTitle(const QString& title)
{
    g_programTitle = title;
}

} // namespace ui
