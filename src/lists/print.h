#pragma once
// Printing a directory list as it is shown (its rows, its visible columns in their order), or
// saving it as PDF: landscape pages whose head names the office, the date and the count, with
// a preview first.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class QPagedPaintDevice;
class QPrinter;
class QTableView;
class QWidget;

namespace lists {

struct PrintedList {
    QString office; // the office's name, atop every page
    QString title;  // which list ("FİRMA LİSTESİ")
    QDateTime when; // printed on
    QStringList headers;
    QVector<QStringList> rows;
    QVector<int> widths; // the columns' widths on screen, as the share each takes of the line
};

// The list a view shows: its rows in order, its visible columns in their visual order.
PrintedList ShownList(const QTableView& view, const QString& title);

// Lays the list out on the pages of a printer or PDF writer (turned landscape) and paints them;
// false when the device does not open.
bool PaintList(QPagedPaintDevice& device, const PrintedList& list);

// Writes the list as a PDF file at path, replacing a file there only once the new one is whole.
// Gives an empty text, or what went wrong.
QString WriteListPdf(const QString& path, const PrintedList& list);

// "YAZDIR": the preview window of the view's list, with printing and saving as PDF (pdfName
// offered in the folder of the last export).
void PrintList(QWidget* parent, const QTableView* view, const QString& title, const QString& pdfName);

} // namespace lists
