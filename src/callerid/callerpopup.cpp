/*
 * Shows who is calling in a fixed grey panel: the matching record with its numbers, or the bare
 * number when nothing matched or the look-up failed. The constructor builds the widgets once and
 * leaves the panel hidden. The show methods for a new call then switch layouts by hiding and
 * showing widgets of the side column, write the record through fill(), keep the number for
 * dialBack() and draw through paintNow(). An identified company is also selected in the company
 * list of the same window, which is where addCompany() finds the list for its add form.
 */
#include "callerid/callerpopup.h"

#include "callerid/incomingcalls.h"
#include "callerid/texts.h"
#include "directory/directorylist.h"
#include "directory/recordform.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace callerid {
namespace {

// A shared call may come without the number that called: the first number of the record.
QString DialableFirst(const CompanyNumbers& c)
{
    // Work numbers come before mobiles, and the fax numbers are left out. With is1 blank and is2
    // "4441234" the result is "4441234"; with all four blank it is empty.
    for (const QString* n : {&c.is1, &c.is2, &c.cep1, &c.cep2}) {
        if (!n->trimmed().isEmpty())
            return *n;
    }
    return QString();
}

// 413 pixels high: the main window places the panel 6200 twips above the list's bottom.
constexpr int kWidth = 640;
constexpr int kHeight = 470;

QFont boldFont(QWidget* w, qreal points)
{
    // Starts from the widget's own font, so the family stays and only size and weight change.
    QFont f = w->font();
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

// Also gives the field its accessible name, so the field must exist before its label. Code that
// changes the label's text later has to set the accessible name again, as fill() does.
QLabel* fieldLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128);"));
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

} // namespace

CallerPopup::CallerPopup(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Frame1"));
    setFrameShape(QFrame::NoFrame);
    // Without this a child widget does not paint its background, and the grey set below would not
    // show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setFixedSize(kWidth, kHeight);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("Label12"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAutoFillBackground(true);
    m_title->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0); color: white;"));
    m_title->setFont(boldFont(m_title, 12));
    m_title->setMinimumHeight(28);

    m_name = new QPlainTextEdit(this);
    m_name->setObjectName(QStringLiteral("Text2"));
    m_name->setReadOnly(true);
    // With no horizontal bar a long name wraps and is scrolled vertically within the fixed height.
    m_name->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_name->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_name->setFont(boldFont(m_name, 9.75));
    m_name->setFixedHeight(54);

    // The index means the same in three tables: these boxes, the labels further down and the
    // values in fill(). The order is mobile 1, work 1, work 2, mobile 2 (home for a person), fax
    // 1, fax 2; a change to one table needs the same change in the others.
    static const char* const boxNames[6] = {"xpText1", "xpText2", "xpText3", "xpText4", "xpText5", "xpText6"};
    for (int i = 0; i < 6; ++i) {
        m_numbers[i] = new QLineEdit(this);
        m_numbers[i]->setObjectName(QString::fromLatin1(boxNames[i]));
        m_numbers[i]->setReadOnly(true);
        m_numbers[i]->setFont(boldFont(m_numbers[i], 12));
    }

    m_callLog = new QPushButton(texts::CallLogButton, this);
    m_callLog->setObjectName(QStringLiteral("Button12"));
    m_callLog->setAccessibleName(texts::CallLogButton);
    m_close = new QPushButton(texts::CloseButton, this);
    m_close->setObjectName(QStringLiteral("Button11"));
    m_close->setAccessibleName(texts::CloseButton);

    m_unknownNumber = new QLineEdit(this);
    m_unknownNumber->setObjectName(QStringLiteral("Text3"));
    m_unknownNumber->setReadOnly(true);
    m_unknownNumber->setFont(boldFont(m_unknownNumber, 12));
    m_unknownLabel = fieldLabel(this, "Label11", texts::UnidentifiedLabel, m_unknownNumber);
    m_addCompany = new QPushButton(texts::AddCompany, this);
    m_addCompany->setObjectName(QStringLiteral("Button13"));
    m_addCompany->setAccessibleName(texts::AddCompany);
    m_dial = new QPushButton(texts::DialButton, this);
    m_dial->setObjectName(QStringLiteral("Button14"));
    m_dial->setAccessibleName(texts::DialButton);
    m_contacts = new QLineEdit(this);
    m_contacts->setObjectName(QStringLiteral("Text4"));
    m_contacts->setReadOnly(true);
    m_also = new QPlainTextEdit(this);
    m_also->setObjectName(QStringLiteral("Text5"));
    m_also->setReadOnly(true);
    m_also->setFixedHeight(54);
    m_alsoLabel = fieldLabel(this, "Label14", texts::AlsoPersonLabel, m_also);

    auto* fields = new QGridLayout;
    m_nameLabel = fieldLabel(this, "Label5", texts::CompanyNameLabel, m_name);
    fields->addWidget(m_nameLabel, 0, 0, Qt::AlignTop);
    fields->addWidget(m_name, 0, 1);
    const char* const labelNames[6] = {"Label4", "Label6", "Label7", "Label8", "Label9", "Label10"};
    const QString labelTexts[6] = {texts::Mobile1Label, texts::Work1Label, texts::Work2Label,
                                   texts::Mobile2Label, texts::Fax1Label,  texts::Fax2Label};
    // Row 0 holds the name, so the six numbers take rows 1 to 6 and the contacts row 7.
    for (int i = 0; i < 6; ++i) {
        m_numberLabels[i] = fieldLabel(this, labelNames[i], labelTexts[i], m_numbers[i]);
        fields->addWidget(m_numberLabels[i], i + 1, 0);
        fields->addWidget(m_numbers[i], i + 1, 1);
    }
    fields->addWidget(fieldLabel(this, "Label13", texts::ContactsLabel, m_contacts), 7, 0);
    fields->addWidget(m_contacts, 7, 1);

    // A box layout gives hidden widgets no room, so the unknown-number part and the list of
    // further matches can share this column and close up when hidden.
    auto* side = new QVBoxLayout;
    side->addWidget(m_callLog);
    side->addWidget(m_dial);
    side->addWidget(m_close);
    side->addSpacing(16);
    side->addWidget(m_unknownLabel);
    side->addWidget(m_unknownNumber);
    side->addWidget(m_addCompany);
    side->addWidget(m_alsoLabel);
    side->addWidget(m_also);
    side->addStretch();

    auto* body = new QHBoxLayout;
    body->addLayout(fields, 3);
    body->addLayout(side, 2);

    auto* outer = new QVBoxLayout(this);
    // No side margins here, so the title bar spans the full width; the inner layout sets the rest
    // in by 8 pixels.
    outer->setContentsMargins(0, 0, 0, 8);
    outer->addWidget(m_title);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(8, 4, 8, 0);
    inner->addLayout(body);
    outer->addLayout(inner);
    outer->addStretch();

    connect(m_close, &QPushButton::clicked, this, &CallerPopup::closePopup);
    // window() is asked at the click, not now, so it is the window that carries the panel at that
    // time.
    connect(m_callLog, &QPushButton::clicked, this, [this] { ShowCallLog(window(), false); });
    connect(m_addCompany, &QPushButton::clicked, this, &CallerPopup::addCompany);
    connect(m_dial, &QPushButton::clicked, this, &CallerPopup::dialBack);
    m_alsoLabel->hide();
    m_also->hide();
    // Hidden explicitly, as a child widget would otherwise appear together with its parent.
    hide();
}

// Writes the whole record part of the panel; a default-constructed record is used to empty it. It
// also hides and clears the list of further matches, so showIdentified() must call it before
// filling that list.
void CallerPopup::fill(const CompanyNumbers& c)
{
    m_name->setPlainText(c.firmaAdi);
    const QString* values[6] = {&c.cep1, &c.is1, &c.is2, &c.cep2, &c.faks1, &c.faks2};
    for (int i = 0; i < 6; ++i)
        m_numbers[i]->setText(*values[i]);
    QStringList contacts;
    // Blank names are dropped before joining, so "A" and "" give "A" without a stray comma.
    for (const QString& name : {c.ilgili1, c.ilgili2}) {
        if (!name.trimmed().isEmpty())
            contacts << name.trimmed();
    }
    m_contacts->setText(contacts.join(QStringLiteral(", ")));
    // A person's fourth number is its home number.
    m_nameLabel->setText(c.person ? texts::PersonNameLabel : texts::CompanyNameLabel);
    m_numberLabels[3]->setText(c.person ? texts::HomeLabel : texts::Mobile2Label);
    // The accessible names were set from the first label texts and have to follow the change
    // between company and person.
    m_name->setAccessibleName(m_nameLabel->text());
    m_numbers[3]->setAccessibleName(m_numberLabels[3]->text());
    m_alsoLabel->hide();
    m_also->hide();
    m_also->clear();
}

void CallerPopup::showIdentified(const CompanyNumbers& company)
{
    // The empty number makes the other overload pick one from the record for calling back.
    showIdentified(QList<CompanyNumbers> {company}, QString());
}

void CallerPopup::showIdentified(const QList<CompanyNumbers>& callers, const QString& number)
{
    // Besides choosing the right layout this keeps the index below valid: an empty list would give
    // -1.
    if (callers.isEmpty()) {
        showUnidentified(number);
        return;
    }
    // The last company in table order, as always; a person only when no company matched.
    qsizetype main = callers.size() - 1;
    // For company A, company B, person C the search passes C and stops at B, index 1. With persons
    // only it finds nothing, and main stays at the last entry.
    for (qsizetype i = callers.size() - 1; i >= 0; --i) {
        if (!callers[i].person) {
            main = i;
            break;
        }
    }
    const CompanyNumbers& shownCaller = callers[main];
    fill(shownCaller);
    m_number = number.isEmpty() ? DialableFirst(shownCaller) : number;
    QStringList others;
    // Lists only records of the other kind, each name once. In the example above B fills the boxes
    // and C is listed; A is not named.
    for (const CompanyNumbers& c : callers) {
        if (c.person != shownCaller.person && !others.contains(c.firmaAdi))
            others << c.firmaAdi;
    }
    if (!others.isEmpty()) {
        m_alsoLabel->setText(shownCaller.person ? texts::AlsoCompanyLabel : texts::AlsoPersonLabel);
        m_also->setAccessibleName(m_alsoLabel->text());
        m_also->setPlainText(others.join(QLatin1Char('\n')));
        m_alsoLabel->show();
        m_also->show();
    }
    show();
    raise();
    // An unidentified call before this one may have left these three visible.
    m_unknownLabel->hide();
    m_unknownNumber->hide();
    m_addCompany->hide();
    m_title->setText(texts::Identified);
    paintNow();
    // Only a company with a positive kodu moves the list; this comes after the painting, so the
    // panel is drawn before the selection changes.
    if (!shownCaller.person && shownCaller.kodu > 0)
        showCompanyInList(shownCaller.kodu);
}

// Answered and ended calls share one title, and any other state leaves the title as it is. The
// panel is neither shown nor refilled.
void CallerPopup::showEnded(const QString& state)
{
    if (state == callstate::Missed)
        m_title->setText(texts::MissedTitle);
    else if (state == callstate::Answered || state == callstate::Ended)
        m_title->setText(texts::AnsweredTitle);
}

void CallerPopup::dialBack() { DialNumber(window(), m_number); }

void CallerPopup::showCompanyInList(qint64 kodu)
{
    // The window may hold lists of other tables, so each one is checked by its table name before
    // the record is selected.
    for (auto* list : window()->findChildren<directory::DirectoryList*>()) {
        if (list->profile().table == QLatin1String("KAYITLAR"))
            list->selectRecord(kodu);
    }
}

// The label text is set each time because showUnreadable() changes it on the same widget. fill()
// removes the record and further matches of the previous caller.
void CallerPopup::showUnidentified(const QString& number)
{
    show();
    raise();
    m_unknownNumber->show();
    m_unknownLabel->setText(texts::UnidentifiedLabel);
    m_unknownLabel->show();
    m_addCompany->show();
    m_title->setText(texts::Unidentified);
    m_unknownNumber->setText(number);
    fill(CompanyNumbers());
    m_number = number;
    paintNow();
}

// Adding a company is not offered here: a failed look-up does not tell whether the number is
// already on record. The number is still kept for calling back.
void CallerPopup::showUnreadable(const QString& number)
{
    show();
    raise();
    m_unknownNumber->show();
    m_unknownLabel->setText(texts::UnreadableLabel);
    m_unknownLabel->show();
    m_addCompany->hide();
    m_title->setText(texts::Unreadable);
    m_unknownNumber->setText(number);
    fill(CompanyNumbers());
    m_number = number;
    paintNow();
}

void CallerPopup::addCompany()
{
    // The company list of the window that carries the popup; its add window refills it.
    directory::DirectoryList* companies = nullptr;
    // The loop does not stop at the first match, so the last company list found is used; without
    // one the button does nothing.
    for (auto* list : window()->findChildren<directory::DirectoryList*>()) {
        if (list->profile().table == QLatin1String("KAYITLAR"))
            companies = list;
    }
    if (!companies)
        return;
    directory::DirectoryRow preset;
    // The row is addressed by column position, so index 4 must remain the place of is1.
    preset.cells[4] = m_unknownNumber->text(); // is1
    auto* form = new directory::RecordForm(*companies, directory::RecordMode::Add, &preset, companies->window());
    form->showModal();
}

// repaint() draws at once, while update() would only queue the painting until the event loop runs
// again. isVisible() is false after show() too as long as a parent is hidden, and then nothing is
// drawn.
void CallerPopup::paintNow()
{
    // On the screen before whatever follows the call (its log, the company list moving to
    // the caller) has its turn.
    if (isVisible())
        repaint();
}

void CallerPopup::closePopup()
{
    fill(CompanyNumbers());
    hide();
}

} // namespace callerid
