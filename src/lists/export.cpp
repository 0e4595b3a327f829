#include "lists/export.h"

#include "lists/texts.h"
#include "lists/xlsworkbook.h"
#include "store/appfolder.h"
#include "ui/dialogs.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QCursor>
#include <QGuiApplication>

namespace lists {
namespace {

// A busy cursor for the length of the export; writing tens of thousands of rows takes a moment.
class BusyCursor {
public:
    BusyCursor()
        : m_active(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_active)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_active;
};

QString failureReason(const XlsWriteResult& result)
{
    switch (result.status) {
    case XlsWriteStatus::CannotCreate: return texts::CannotCreate;
    case XlsWriteStatus::DiskFull: return texts::DiskFull;
    default: return texts::WriteError;
    }
}

} // namespace

QVector<QStringList> CollectListTexts(const QAbstractItemModel& model, int columns)
{
    const int rows = model.rowCount();
    QVector<QStringList> out;
    out.reserve(rows + 1);
    QStringList header;
    header.reserve(columns);
    for (int c = 0; c < columns; ++c)
        header << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    out << header;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << model.data(model.index(r, c), Qt::DisplayRole).toString();
        out << row;
    }
    return out;
}

bool ExportToSpreadsheet(QWidget* parent, const QAbstractItemModel* model, int columns, const QString& fileName)
{
    ui::Dialogs& dialogs = ui::Dialogs::get();
    const int rows = model ? model->rowCount() + 1 : 1;
    // Told before the folder question: a sheet cannot hold the list whatever folder is chosen.
    if (rows > kXlsMaxRows) {
        dialogs.message(parent, ui::Icon::Warning, QString(),
                        texts::TooManyRows.arg(rows).arg(kXlsMaxRows));
        return false;
    }
    if (columns > kXlsMaxColumns) {
        dialogs.message(parent, ui::Icon::Warning, QString(),
                        texts::TooManyColumns.arg(columns).arg(kXlsMaxColumns));
        return false;
    }

    const QString folder = dialogs.chooseFolder(parent, texts::ChooseFolderTitle, QString());
    if (folder.isEmpty()) {
        dialogs.message(parent, ui::Icon::Information, QString(), texts::Cancelled);
        return false;
    }
    const QString path = store::JoinPath(QDir::toNativeSeparators(folder), fileName);

    XlsWriteResult result;
    {
        BusyCursor busy;
        const QVector<QStringList> table = model ? CollectListTexts(*model, columns) : QVector<QStringList>{};
        result = WriteXlsWorkbook(path, texts::SheetName, table);
    }
    if (!result.ok()) {
        QString text = texts::WriteFailed + u'\r' + texts::Target + path + u'\r' + failureReason(result);
        if (!result.systemText.isEmpty())
            text += QStringLiteral(" (") + result.systemText + u')';
        text += u'\r' + texts::EarlierFileKept;
        dialogs.message(parent, ui::Icon::Error, QString(), text);
        return false;
    }
    if (result.shortenedCells > 0) {
        // The file is written, but not all of the list is in it: the user must know.
        dialogs.message(parent, ui::Icon::Warning, QString(),
                        texts::Completed + u'\r' + texts::Target + path + u'\r' +
                            texts::CellsShortened.arg(result.shortenedCells).arg(kXlsMaxCellText));
        return true;
    }
    dialogs.message(parent, ui::Icon::Information, QString(), texts::Completed + u'\r' + texts::Target + path);
    return true;
}

} // namespace lists
