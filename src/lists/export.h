#pragma once
// Writes a list, as shown, into a workbook, a vCard or a CSV file in a folder the user chooses.
#include "lists/contactfields.h"
#include "lists/xlsworkbook.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <string_view>

class QAbstractItemModel;
class QWidget;

namespace lists {

// Row 0: the horizontal headers of columns 0..columns-1; then every model row's
// display texts of those columns, in the model's row order.
QVector<QStringList> CollectListTexts(const QAbstractItemModel& model, int columns);

// Asks for the folder, writes fileName there (sheet "Sayfa1", headers in row 1) and
// tells the user how it went. Returns true when the file was written.
bool ExportToSpreadsheet(QWidget* parent, const QAbstractItemModel* model, int columns, const QString& fileName);

enum class ExportFormat { Xlsx, VCard, Csv };

// The file name of an export in format, beside the .xls one ("ExcelDokum.xls" gives
// "ExcelDokum.xlsx", "ExcelDokum.vcf", "ExcelDokum.csv").
QString ExportFileName(const QString& xlsFileName, ExportFormat format);

// path with the suffix added when it has another ("liste" gives "liste.csv").
QString WithSuffix(const QString& path, const QString& suffix);

// Asks where an export in format goes: the chooser offers the folder of the last export and
// the name last given (else the .xls one's) with the format's suffix, and a file that is there
// is replaced only when the user says so. Empty when the user cancels (after telling so).
QString ChooseExportPath(QWidget* parent, const QString& xlsFileName, ExportFormat format, DirectoryKind kind);

// The same for the other formats, written where the user says; the list's first seventeen
// columns are the record's fields in record order.
// consentOf: the e-mail consent of a listed company by its row, written beside its fields
// ("E-POSTA İZNİ" column, X-EPOSTA-IZNI property); none for a directory without it.
using ConsentOfRow = std::function<QString(int row)>;
bool ExportList(QWidget* parent, const QAbstractItemModel* model, const QString& xlsFileName, ExportFormat format,
                DirectoryKind kind, const ConsentOfRow& consentOf = {});

// A list that gives a row's first kRecordFields texts as the UTF-8 bytes it holds, so that
// its vCard and CSV files are written without a string per cell. Asked from several threads
// at once while a file is written; the texts stay valid until the write returns.
class Utf8Rows {
public:
    virtual ~Utf8Rows() = default;
    virtual void utf8Row(int row, std::string_view* fields) const = 0;
    // A hint that utf8Row(row) comes soon: first its place (texts false), then its texts.
    virtual void prefetchUtf8Row(int /*row*/, bool /*texts*/) const { }
};

// The vCard or CSV file of the list at path, written from the model in pieces under a
// temporary name and renamed over path when complete; a model that is also Utf8Rows is
// written on every core (consentOf then answers from those threads too). consentOf: a
// company's e-mail consent by row, the CSV's last column and a property of each card.
XlsWriteResult WriteListFile(const QString& path, const QAbstractItemModel* model, ExportFormat format,
                             DirectoryKind kind, const ConsentOfRow& consentOf = {});

} // namespace lists
