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

// 413 pixels high: the main window places the panel 6200 twips above the list's bottom.
constexpr int kWidth = 640;
constexpr int kHeight = 405;

QFont boldFont(QWidget* w, qreal points)
{
    QFont f = w->font();
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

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
    m_name->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_name->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_name->setFont(boldFont(m_name, 9.75));
    m_name->setFixedHeight(54);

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

    auto* fields = new QGridLayout;
    fields->addWidget(fieldLabel(this, "Label5", texts::CompanyNameLabel, m_name), 0, 0, Qt::AlignTop);
    fields->addWidget(m_name, 0, 1);
    const char* const labelNames[6] = {"Label4", "Label6", "Label7", "Label8", "Label9", "Label10"};
    const QString labelTexts[6] = {texts::Mobile1Label, texts::Work1Label, texts::Work2Label,
                                   texts::Mobile2Label, texts::Fax1Label,  texts::Fax2Label};
    for (int i = 0; i < 6; ++i) {
        fields->addWidget(fieldLabel(this, labelNames[i], labelTexts[i], m_numbers[i]), i + 1, 0);
        fields->addWidget(m_numbers[i], i + 1, 1);
    }

    auto* side = new QVBoxLayout;
    side->addWidget(m_callLog);
    side->addWidget(m_close);
    side->addSpacing(16);
    side->addWidget(m_unknownLabel);
    side->addWidget(m_unknownNumber);
    side->addWidget(m_addCompany);
    side->addStretch();

    auto* body = new QHBoxLayout;
    body->addLayout(fields, 3);
    body->addLayout(side, 2);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    outer->addWidget(m_title);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(8, 4, 8, 0);
    inner->addLayout(body);
    outer->addLayout(inner);
    outer->addStretch();

    connect(m_close, &QPushButton::clicked, this, &CallerPopup::closePopup);
    connect(m_callLog, &QPushButton::clicked, this, [this] { ShowCallLog(window(), false); });
    connect(m_addCompany, &QPushButton::clicked, this, &CallerPopup::addCompany);
    hide();
}

void CallerPopup::fill(const CompanyNumbers& c)
{
    m_name->setPlainText(c.firmaAdi);
    const QString* values[6] = {&c.cep1, &c.is1, &c.is2, &c.cep2, &c.faks1, &c.faks2};
    for (int i = 0; i < 6; ++i)
        m_numbers[i]->setText(*values[i]);
}

void CallerPopup::showIdentified(const CompanyNumbers& company)
{
    fill(company);
    show();
    raise();
    m_unknownLabel->hide();
    m_unknownNumber->hide();
    m_addCompany->hide();
    m_title->setText(texts::Identified);
}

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
}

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
}

void CallerPopup::addCompany()
{
    // The company list of the window that carries the popup; its add window refills it.
    directory::DirectoryList* companies = nullptr;
    for (auto* list : window()->findChildren<directory::DirectoryList*>()) {
        if (list->profile().table == QLatin1String("KAYITLAR"))
            companies = list;
    }
    if (!companies)
        return;
    directory::DirectoryRow preset;
    preset.cells[4] = m_unknownNumber->text(); // is1
    auto* form = new directory::RecordForm(*companies, directory::RecordMode::Add, &preset, companies->window());
    form->showModal();
}

void CallerPopup::closePopup()
{
    fill(CompanyNumbers());
    hide();
}

} // namespace callerid
