/*
 * Lets the user write one message and send it to one or more recipients. The constructor lays out
 * the editor, the address boxes and the attachment list. send, reached by the button or F2,
 * gathers their contents into a ComposedMessage and hands it to SendComposedMessage with two
 * callbacks: one checks and splits the recipients before the send starts, the other shows the
 * result once it has ended. Both callbacks use the window, so it has to be there when they run.
 */
#include "mail/singlemessagewindow.h"

#include "common/dialogs.h"
#include "mail/compose.h"
#include "mail/editor/messageeditor.h"
#include "mail/sendcomposed.h"
#include "mail/texts.h"
#include "ui/autofit.h"
#include "ui/fixeddialog.h"
#include "ui/keypreview.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace mail {

SingleMessageWindow::SingleMessageWindow(QWidget* parent)
    : PlainDialog(parent,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fMainForm"));
    setWindowTitle(texts::kSingleCaption);
    setModal(true);

    // One editor supplies two widgets that are placed apart: its toolbars at the top, and its
    // editing area below the address boxes and the hint.
    m_editor = new MessageEditor(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editor->toolbars());

    auto* boxes = new QGridLayout;
    auto* toLabel = new ClickableLabel(texts::kToLabel, this);
    toLabel->setObjectName(QStringLiteral("Label1"));
    m_recipient = new QLineEdit(this);
    m_recipient->setObjectName(QStringLiteral("Text1"));
    m_recipient->setAccessibleName(texts::kToLabel);
    toLabel->setBuddy(m_recipient);
    auto* subjectLabel = new QLabel(texts::kSubjectLabel, this);
    subjectLabel->setObjectName(QStringLiteral("Label2"));
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("Text2"));
    m_subject->setAccessibleName(texts::kSubjectLabel);
    subjectLabel->setBuddy(m_subject);
    boxes->addWidget(toLabel, 0, 0);
    boxes->addWidget(m_recipient, 0, 1);
    boxes->addWidget(subjectLabel, 1, 0);
    boxes->addWidget(m_subject, 1, 1);
    layout->addLayout(boxes);

    auto* hintRow = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    auto* hint = new QLabel(texts::kMultiHint, this);
    hint->setObjectName(QStringLiteral("Label3"));
    SetThemedTextColour(hint, QColor(0x00, 0x00, 0x80)); // dark blue
    hintRow->addWidget(picture);
    hintRow->addWidget(hint, 1);
    layout->addLayout(hintRow);

    layout->addWidget(m_editor->editingArea(), 1);

    auto* bottom = new QHBoxLayout;
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Picture1"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_attachments = MakeTextList(panel, QStringLiteral("ListView1"), texts::kAttachmentHeader);
    m_attachments->setFixedHeight(90);
    panelLayout->addWidget(m_attachments);
    auto* fileButtons = new QHBoxLayout;
    auto* addButton = new QPushButton(texts::kAddFile, panel);
    addButton->setObjectName(QStringLiteral("Button1"));
    auto* removeButton = new QPushButton(texts::kRemoveFile, panel);
    removeButton->setObjectName(QStringLiteral("Button2"));
    fileButtons->addWidget(addButton);
    fileButtons->addWidget(removeButton);
    fileButtons->addStretch(1);
    panelLayout->addLayout(fileButtons);
    bottom->addWidget(panel, 1);

    auto* actions = new QVBoxLayout;
    auto* sendButton = new QPushButton(texts::kSend, this);
    sendButton->setObjectName(QStringLiteral("Command1"));
    auto* closeButton = new QPushButton(texts::kClose, this);
    closeButton->setObjectName(QStringLiteral("Button6"));
    actions->addWidget(sendButton);
    actions->addWidget(closeButton);
    actions->addStretch(1);
    bottom->addLayout(actions);
    layout->addLayout(bottom);

    // Enter in the recipient or subject box would otherwise press one of these, as a dialog's push
    // buttons are automatic defaults.
    for (auto* b : {addButton, removeButton, sendButton, closeButton})
        b->setAutoDefault(false);
    // Tab follows the window from top to bottom: the toolbars, recipient, subject, the message.
    m_editor->tabToolbarsBeforeEditingArea();
    // Each call links just one pair, so the second has to start from the subject where the first
    // one ended.
    setTabOrder(m_recipient, m_subject);
    setTabOrder(m_subject, m_editor->editingArea());

    connect(toLabel, &ClickableLabel::clicked, this,
            [this] { common::Message(this, common::Icon::Information, QString(), texts::kMultiHintClick); });
    connect(addButton, &QPushButton::clicked, this, &SingleMessageWindow::addFile);
    connect(removeButton, &QPushButton::clicked, this, &SingleMessageWindow::removeFile);
    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    new ui::KeyPreview(this, [this](QKeyEvent* key) {
        // Only F2 without a modifier sends; Shift+F2, like other keys, gets false and is not
        // handled here.
        if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) {
            send();
            return true;
        }
        return false;
    });

    // The size is set first and then frozen, so the editing area has the height left over by the
    // fixed parts.
    resize(820, 640);
    setFixedSize(size());
    ui::CentreOnScreen(this);
}

void SingleMessageWindow::setRecipient(const QString& text) { m_recipient->setText(text); }

void SingleMessageWindow::setSubject(const QString& text) { m_subject->setText(text); }

void SingleMessageWindow::focusRecipient() { m_recipient->setFocus(Qt::OtherFocusReason); }

void SingleMessageWindow::addFile() { AddAttachment(this, m_attachments, &m_lastFileName); }

void SingleMessageWindow::removeFile() { RemoveSelectedAttachment(m_attachments); }

// Returns false when the send did not start, for example because another one is running or the
// recipient is empty. True does not mean delivered: the outcome comes later through report.
bool SingleMessageWindow::send()
{
    // The mode and the footer flag keep their defaults: one message naming every recipient,
    // without the refusal footer of bulk mail.
    ComposedMessage message;
    // Asked by SendComposedMessage after the mail settings have been read, so a settings error is
    // shown before a missing address. A box with only spaces counts as empty; returning nothing
    // stops the send, and the message shown here is then the only one.
    message.recipients = [this]() -> std::optional<QStringList> {
        if (m_recipient->text().trimmed().isEmpty()) {
            common::Message(this, common::Icon::Error, QString(), texts::kNoAddress);
            m_recipient->setFocus();
            return std::nullopt;
        }
        return SplitRecipients(m_recipient->text());
    };
    message.attachments = TextListRows(m_attachments);
    message.subject = m_subject->text();
    message.html = m_editor->documentHtml();
    // May run long after send has returned, so it captures the window and none of the locals. A
    // cancelled send gets a plain notice; only what is neither sent nor cancelled is reported as
    // an error with its reason.
    message.report = [this](const SendResult& result) {
        if (result.sent)
            common::Message(this, common::Icon::Information, QString(), texts::kSingleSent);
        else if (result.cancelled)
            common::Message(this, common::Icon::Information, QString(), texts::kSendCancelled);
        else
            common::Message(this, common::Icon::Error, QString(), FailureText(texts::kSingleFailed, result.failure));
    };
    // m_images is emptied and filled again from the HTML on each send, so pictures of an earlier
    // attempt are not attached again.
    return SendComposedMessage(this, m_images, message);
}

} // namespace mail
