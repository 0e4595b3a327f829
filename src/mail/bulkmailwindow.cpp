/*
 * Builds the window in which one message is written and sent to many addresses, and holds the
 * steps behind its buttons. The recipient list widget is the working state: the transfer methods
 * fill it from the database, the main window's company list or a text file, and send() reads it
 * back row by row. No signal links the list to the counter, so updateCount() has to be called
 * after rows change. send() checks the input, drops blocked rows, asks for confirmation and passes
 * a ComposedMessage to SendComposedMessage(), with a callback that reports the result.
 */
#include "mail/bulkmailwindow.h"

#include "common/dialogs.h"
#include "mail/compose.h"
#include "mail/consent.h"
#include "mail/editor/messageeditor.h"
#include "mail/mailwindows.h"
#include "mail/sendcomposed.h"
#include "mail/texts.h"
#include "mail/windowbits.h"
#include "store/connection.h"
#include "ui/autofit.h"
#include "ui/doubleclick.h"
#include "ui/fixeddialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace mail {
namespace {

// The caption doubles as the accessible name, so the constructor sets another name afterwards
// where the caption is not to be read aloud. An empty tip leaves the button without a tool tip.
QPushButton* button(const QString& text, const QString& name, QWidget* parent, const QString& tip = QString())
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

} // namespace

// The window deletes itself when it is closed, so it has to be created with new, and its pointer
// is dead after that. companyList is held through a QPointer, which turns null if the list is
// destroyed first; the transfer methods test for that. emailColumn is the model column in which
// they look up the address.
BulkMailWindow::BulkMailWindow(QTableView* companyList, int emailColumn, QWidget* mainWindow)
    : ui::PlainDialog(mainWindow, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                      | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_companies(companyList), m_emailColumn(emailColumn)
{
    setModal(false);
    setSizeGripEnabled(true);
    setObjectName(QStringLiteral("TopluMail"));
    setWindowTitle(texts::kBulkCaption);
    setAttribute(Qt::WA_DeleteOnClose);

    m_editor = new MessageEditor(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editor->toolbars());
    layout->addWidget(m_editor->editingArea(), 1);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Picture1"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(panel);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::StyledPanel);
    panelLayout->addWidget(frame);
    auto* columns = new QHBoxLayout(frame);

    // Left: subject and recipients.
    auto* left = new QGridLayout;
    auto* subjectLabel = new QLabel(texts::kSubjectLabel, frame);
    subjectLabel->setObjectName(QStringLiteral("Label2"));
    m_subject = new QLineEdit(frame);
    m_subject->setObjectName(QStringLiteral("Text2"));
    m_subject->setAccessibleName(texts::kSubjectLabel);
    subjectLabel->setBuddy(m_subject);
    auto* toLabel = new QLabel(texts::kToLabel, frame);
    toLabel->setObjectName(QStringLiteral("Label1"));
    m_recipients = MakeTextList(frame, QStringLiteral("ListView2"), texts::kAddressHeader);
    m_recipients->setAccessibleName(texts::kToLabel);
    toLabel->setBuddy(m_recipients);
    left->addWidget(subjectLabel, 0, 0);
    left->addWidget(m_subject, 0, 1);
    left->addWidget(toLabel, 1, 0, Qt::AlignTop);
    left->addWidget(m_recipients, 1, 1);
    auto* row1 = new QHBoxLayout;
    QPushButton* allButton = button(texts::kAllCompanies, QStringLiteral("Button3"), frame);
    QPushButton* selectedButton = button(texts::kTakeSelected, QStringLiteral("Button5"), frame, texts::kTipFromList);
    QPushButton* fileButton = button(texts::kFromFile, QStringLiteral("Button9"), frame, texts::kTipFromFile);
    fileButton->setAccessibleName(texts::kTipFromFile);
    row1->addWidget(allButton);
    row1->addWidget(selectedButton);
    row1->addWidget(fileButton);
    auto* row2 = new QHBoxLayout;
    QPushButton* shownButton = button(texts::kShownList, QStringLiteral("Button7"), frame, texts::kTipShownList);
    QPushButton* removeButton = button(texts::kRemoveSelected, QStringLiteral("Button8"), frame, texts::kTipRemove);
    row2->addWidget(shownButton);
    row2->addWidget(removeButton);
    left->addLayout(row1, 2, 1);
    left->addLayout(row2, 3, 1);
    columns->addLayout(left, 2);

    // Middle: attachments, note and count.
    auto* middle = new QVBoxLayout;
    m_attachments = MakeTextList(frame, QStringLiteral("ListView1"), texts::kAttachmentHeader);
    middle->addWidget(m_attachments, 1);
    auto* fileRow = new QHBoxLayout;
    QPushButton* addButton = button(texts::kAddFile, QStringLiteral("Button1"), frame);
    QPushButton* deleteButton = button(texts::kRemoveFile, QStringLiteral("Button2"), frame);
    fileRow->addWidget(addButton);
    fileRow->addWidget(deleteButton);
    fileRow->addStretch(1);
    middle->addLayout(fileRow);
    auto* note = new QLabel(texts::kBulkNote, frame);
    note->setObjectName(QStringLiteral("Label40"));
    note->setWordWrap(true);
    SetThemedTextColour(note, QColor(0xFF, 0x00, 0x00)); // red
    middle->addWidget(note);
    auto* countRow = new QHBoxLayout;
    auto* totalLabel = new QLabel(texts::kTotal, frame);
    totalLabel->setObjectName(QStringLiteral("Label3"));
    m_count = new QLabel(QStringLiteral("0"), frame);
    m_count->setObjectName(QStringLiteral("Label4"));
    m_count->setAccessibleName(texts::kTotal);
    countRow->addWidget(totalLabel);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    middle->addLayout(countRow);
    columns->addLayout(middle, 2);

    // Right: send, settings, close.
    auto* right = new QVBoxLayout;
    QPushButton* sendButton = button(texts::kSend, QStringLiteral("Command1"), frame);
    QPushButton* settingsButton = button(texts::kMailSettings, QStringLiteral("Button4"), frame, texts::kTipSettings);
    QPushButton* closeButton = button(texts::kClose, QStringLiteral("Button6"), frame);
    right->addWidget(sendButton);
    right->addWidget(settingsButton);
    right->addWidget(closeButton);
    right->addStretch(1);
    columns->addLayout(right, 1);

    // The panel keeps its height; the editing area takes the rest of the window.
    panel->setFixedHeight(300);
    layout->addWidget(panel);

    connect(allButton, &QPushButton::clicked, this, &BulkMailWindow::GecerliMailiOlanlar);
    connect(selectedButton, &QPushButton::clicked, this, &BulkMailWindow::takeSelected);
    connect(shownButton, &QPushButton::clicked, this, &BulkMailWindow::takeShown);
    connect(fileButton, &QPushButton::clicked, this, &BulkMailWindow::readFromFile);
    connect(removeButton, &QPushButton::clicked, this, &BulkMailWindow::removeSelected);
    ui::OnDoubleClickAnywhere(m_recipients, [this] { removeSelected(); });
    connect(addButton, &QPushButton::clicked, this, &BulkMailWindow::addFile);
    connect(deleteButton, &QPushButton::clicked, this, &BulkMailWindow::removeFile);
    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
    connect(settingsButton, &QPushButton::clicked, this, [this] { ShowMailSettings(this); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    m_editor->tabToolbarsBeforeEditingArea();
    ui::NoDefaultButtons(this);

    resize(1000, 700);
    ui::CentreOnScreen(this);
}

// Reads the row count from the model instead of keeping a tally, so one call puts the label right
// whatever changed the list.
void BulkMailWindow::updateCount() { m_count->setText(QString::number(TextListModel(m_recipients)->rowCount())); }

// Replaces the list by the addresses of the KAYITLAR table. The old rows go before the database is
// opened; if an error then stops the reading, the rows added so far stay, the error is shown, and
// the column width and count are still brought up to date. Records whose email lacks an at sign or
// a dot are passed over silently.
void BulkMailWindow::GecerliMailiOlanlar()
{
    TextListModel(m_recipients)->removeRows(0, TextListModel(m_recipients)->rowCount());
    try {
        store::Connection db(store::kFirmalarFile);
        for (store::Recordset rs = db.select(QStringLiteral("select * from KAYITLAR")); !rs.atEnd(); rs.next()) {
            const QString email = rs.text(QStringLiteral("email"));
            if (IsPlausibleAddress(email))
                AppendTextListRow(m_recipients, email);
        }
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, QString(), e.text());
    }
    ui::AutoFitColumns(m_recipients);
    updateCount();
}

// Adds one address from the company list and keeps the recipients already there. An empty or
// destroyed company list brings a message, while a missing selection or an implausible address
// ends the call quietly. If several rows are selected, just the first one the selection returns is
// taken.
void BulkMailWindow::takeSelected()
{
    QAbstractItemModel* model = m_companies ? m_companies->model() : nullptr;
    if (!model || model->rowCount() == 0) {
        common::Message(this, common::Icon::Information, texts::kBangTitle, texts::kNoCompany);
        return;
    }
    QItemSelectionModel* selection = m_companies->selectionModel();
    if (!selection)
        return;
    // selectedRows() reports a row only if all its columns are selected. With a single cell
    // selected it is empty, so the row of the first selected cell serves instead; with nothing
    // selected, row stays at -1 and the method ends.
    int row = -1;
    const QModelIndexList rows = selection->selectedRows();
    if (!rows.isEmpty())
        row = rows.first().row();
    else if (!selection->selectedIndexes().isEmpty())
        row = selection->selectedIndexes().first().row();
    if (row < 0)
        return;
    const QString email = model->data(model->index(row, m_emailColumn), Qt::DisplayRole).toString();
    if (!IsPlausibleAddress(email))
        return;
    AppendTextListRow(m_recipients, email);
    updateCount();
    ui::AutoFitColumns(m_recipients);
}

// Passes on the email text of each row in the view's model, in model order, after the recipients
// already there. What is selected or scrolled into sight plays no part.
void BulkMailWindow::takeShown()
{
    QAbstractItemModel* model = m_companies ? m_companies->model() : nullptr;
    if (!model || model->rowCount() == 0) {
        common::Message(this, common::Icon::Information, texts::kNoNumberTitle, texts::kNothingToTransfer);
        return;
    }
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r)
        AppendTextListRow(m_recipients, model->data(model->index(r, m_emailColumn), Qt::DisplayRole).toString());
    updateCount();
}

// The expected format is explained before the file is chosen. An empty path, as from a cancelled
// dialog, leaves the list untouched, because the old rows are cleared only after that check; from
// then on the items of the file replace the list.
void BulkMailWindow::readFromFile()
{
    common::Message(this, common::Icon::Information, texts::kInfoTitle, texts::kFileFormat);
    const QString path = common::Dialogs::get().openFile(this, texts::kOpenTextTitle, QString(), texts::kTextFilter);
    if (path.isEmpty())
        return;
    const QStringList items = ReadAddressFile(path);
    TextListModel(m_recipients)->removeRows(0, TextListModel(m_recipients)->rowCount());
    for (const QString& item : items)
        AppendTextListRow(m_recipients, item);
    updateCount();
    ui::AutoFitColumns(m_recipients);
}

// Serves both the button and the double click. A negative row means there is nothing to remove and
// is passed over without a message.
void BulkMailWindow::removeSelected()
{
    if (TextListModel(m_recipients)->rowCount() == 0) {
        common::Message(this, common::Icon::Information, texts::kBangTitle, texts::kNothingToRemove);
        return;
    }
    const int row = SelectedTextListRow(m_recipients);
    if (row >= 0)
        TextListModel(m_recipients)->removeRow(row);
    updateCount();
}

void BulkMailWindow::addFile() { AddAttachment(this, m_attachments, &m_lastFileName); }

void BulkMailWindow::removeFile() { RemoveSelectedAttachment(m_attachments); }

// The checks run in the order subject, recipients, blocked addresses, rows left, confirmation, and
// each returns false before anything is handed over for sending. The question comes last so that
// it is put only when there is something to send. After that the result is whatever
// SendComposedMessage() returns.
bool BulkMailWindow::send()
{
    if (m_subject->text().isEmpty()) {
        common::Message(this, common::Icon::Information, texts::kNoSubjectTitle, texts::kNoSubject);
        m_subject->setFocus();
        return false;
    }
    if (TextListModel(m_recipients)->rowCount() == 0) {
        common::Message(this, common::Icon::Information, texts::kEmptyListTitle, texts::kEmptyList);
        return false;
    }
    // Companies that refused further mail, or whose mail comes back, are left out.
    BlockedAddresses blocked;
    // The blocked addresses are read afresh for each send. If that fails, the send stops here,
    // since going on would write to people who have refused mail.
    try {
        blocked = ReadBlockedAddresses();
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, QString(), e.text());
        return false;
    }
    QStringList recipients;
    int refused = 0;
    int undeliverable = 0;
    // A row is treated as a unit, though it can hold several addresses: one blocked address leaves
    // out the whole row. Each row is counted once, and refusal comes first. A row with one refused
    // and one undeliverable address thus raises refused by 1 and leaves undeliverable as it was.
    for (const QString& row : TextListRows(m_recipients)) {
        const QStringList addresses = AddressesOf(row);
        const auto any = [&](const QSet<QString>& set) {
            return std::any_of(addresses.begin(), addresses.end(), [&](const QString& a) { return set.contains(a); });
        };
        if (any(blocked.refused))
            ++refused;
        else if (any(blocked.undeliverable))
            ++undeliverable;
        else
            recipients << row;
    }
    // Holds a line for each reason that occurred and none for a zero count. It serves the message
    // below when no row is left, and the final report.
    QStringList skipped;
    if (refused > 0)
        skipped << texts::kSkippedRefused.arg(refused);
    if (undeliverable > 0)
        skipped << texts::kSkippedUndeliverable.arg(undeliverable);
    if (recipients.isEmpty()) {
        common::Message(this, common::Icon::Information, texts::kEmptyListTitle,
                        texts::kAllSkipped + QLatin1Char('\n') + skipped.join(QLatin1Char('\n')));
        return false;
    }
    if (!common::AskYesNo(this, common::Icon::Question, QString(), texts::kConfirmSend))
        return false;
    ComposedMessage message;
    message.recipients = [recipients]() -> std::optional<QStringList> { return recipients; };
    message.refusalFooter = true;
    message.attachments = TextListRows(m_attachments);
    message.subject = m_subject->text();
    message.html = m_editor->documentHtml();
    // Every recipient gets a message of its own: no customer sees the others' addresses.
    message.mode = SendMode::EachRecipient;
    // skipped is captured by value, so the report does not depend on this call's locals. The
    // messages use this window as their parent, so it must still exist when the report runs.
    message.report = [this, skipped](const SendResult& result) {
        QStringList lines {SendSummary(result)};
        lines += skipped;
        const QString summary = QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
        if (result.sent)
            common::Message(this, common::Icon::Information, QString(), texts::kBulkSent + summary);
        else
            // A cancel is the user's own wish, which the summary confirms.
            common::Message(this, common::Icon::Error, QString(),
                            FailureText(texts::kBulkFailed, result.cancelled ? QString() : result.failure) + summary);
    };
    return SendComposedMessage(this, m_images, message);
}

} // namespace mail
