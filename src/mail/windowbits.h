#pragma once
// Small widgets the mail windows share.
#include <QDialog>
#include <QLabel>

class QStandardItemModel;
class QTableView;

namespace mail {

// A label that reports a click.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Shows label in a colour of the design, made lighter or darker where the background
// would swallow it (common::SetTextColour), and again whenever the desktop's palette changes.
void SetThemedTextColour(QLabel* label, const QColor& wanted);

// A one-column list of texts (attachments, addresses) as a table view with its header.
QTableView* MakeTextList(QWidget* parent, const QString& objectName, const QString& header);
QStandardItemModel* TextListModel(QTableView* view);
QStringList TextListRows(QTableView* view);
void AppendTextListRow(QTableView* view, const QString& text);
// The selected row, -1 when none is selected.
int SelectedTextListRow(QTableView* view);

// The attachment list of both message windows: "Dosya Ekle" appends the file the dialog
// reports (it starts with the previous choice); "Dosyayı Sil" removes the selected row.
void AddAttachment(QWidget* parent, QTableView* list, QString* lastFileName);
void RemoveSelectedAttachment(QTableView* list);

} // namespace mail
