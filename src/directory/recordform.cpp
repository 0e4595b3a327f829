/*
 * Builds the window that adds, edits or shows one directory record, and carries what is typed
 * there to the database. The constructor lays out the boxes, fills them from the given row and
 * asks for the categories, which arrive later through a callback. save() checks and cleans the
 * texts, then inserts, or hands over to saveEdit(), whose result edited() settles. An edit carries
 * m_shown, the row as the window last knew it, so a change made elsewhere can be put to the user
 * before it is overwritten. Database reads and writes of this kind go through RunBesideWindow,
 * except the mail state, which the constructor reads directly.
 */
#include "directory/recordform.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "common/textclean.h"
#include "directory/directorylist.h"
#include "directory/serverwrite.h"
#include "directory/texts.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/turkish.h"
#include "ui/keypreview.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace directory {
namespace {

// Left column: Combo1 to Text10; right column: Text11 to Text17.
constexpr int kLeftFields = 10;

// The text for a field whose stored value did not fit its box. The limit is written with Turkish
// digit grouping, whatever the system's locale.
QString tooLongMessage(const QString& label)
{
    return QStringLiteral("%1 ALANI BU PENCERENİN GÖSTEREBİLECEĞİNDEN UZUN (EN ÇOK %2 KARAKTER). "
                          "KAYIT DEĞİŞTİRİLMEDİ.")
        .arg(label, QLocale(QLocale::Turkish, QLocale::Turkey).toString(kFieldMaxLength));
}

// The size is relative to the label's own font, so a 10 point font gives a 12 point title and a
// user's larger font still gives a larger title.
QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("Label1"));
    QFont f = title->font();
    f.setBold(true);
    f.setUnderline(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    title->setAlignment(Qt::AlignHCenter);
    return title;
}

} // namespace

// The order of the steps matters. Boxes exist before the row fills them, m_kodu is set before
// showMailState() reads by it, and showReadOnly() comes after the texts because it looks at which
// boxes are empty. row may be null, which leaves the boxes empty; it is used only during
// construction, and whatever is needed later is copied from it.
RecordForm::RecordForm(DirectoryList& list, RecordMode mode, const DirectoryRow* row, QWidget* parent)
    : ui::FixedDialog(parent), m_list(list), m_mode(mode)
{
    const DirectoryProfile& profile = list.profile();
    const RecordWindowTexts& texts = mode == RecordMode::Add    ? profile.add
                                     : mode == RecordMode::Edit ? profile.edit
                                                                : profile.details;
    setObjectName(texts.objectName);
    setWindowTitle(texts.caption);
    const bool readOnly = mode == RecordMode::Details;
    m_fieldLabels = texts.labels;

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(titleLabel(texts.title, this));
    // Two columns of their own, so a taller field on one side does not open gaps on the other.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    outer->addLayout(columns);
    // These layouts have no parent yet; columns takes them over at the end, after their stretches
    // are added.
    QVBoxLayout* column[2] = {new QVBoxLayout, new QVBoxLayout};
    for (QVBoxLayout* side : column)
        side->setSpacing(8);

    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("Combo1"));
    m_chooser->setEditable(false);
    m_chooser->setMinimumWidth(280);
    m_chooser->setEnabled(!readOnly);
    m_address = new QPlainTextEdit(this);
    m_address->setObjectName(QStringLiteral("Text17"));
    m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without this the Tab key would write a tab character into the address instead of moving on
    // to the next control.
    m_address->setTabChangesFocus(true);
    m_address->setReadOnly(readOnly);
    // Room for four lines of text plus 12 pixels for the frame and margins: a line height of 16
    // gives 76 pixels.
    m_address->setFixedHeight(m_address->fontMetrics().height() * 4 + 12);

    // Held in record order, so that an index here is a column number: the chooser is 0, line box i
    // is i + 1, and the address comes last. The loop over the columns relies on this.
    QList<QWidget*> fields;
    fields << m_chooser;
    for (int i = 0; i < kLineBoxes; ++i) {
        auto* box = new QLineEdit(this);
        // Names run one ahead of the column: box 0 is "Text2" and holds column 1. showReadOnly()
        // finds the boxes again by these names.
        box->setObjectName(QStringLiteral("Text%1").arg(i + 2));
        box->setMinimumWidth(280);
        box->setReadOnly(readOnly);
        // The columns have no length of their own; the box must hold whatever a record keeps.
        box->setMaxLength(kFieldMaxLength);
        m_lines[i] = box;
        fields << box;
    }
    fields << m_address;

    QPushButton* mailButton = nullptr;
    // Column f goes left while f is below 10, so columns 0 to 9 stand on the left and 10 to 16 on
    // the right. A label missing from the profile's list comes out empty, since value() does not
    // fail on an index past the end.
    for (int f = 0; f < store::kRecordColumnCount; ++f) {
        auto* label = new QLabel(texts.labels.value(f), this);
        label->setObjectName(QStringLiteral("LabelField%1").arg(f + 1));
        label->setBuddy(fields[f]);
        fields[f]->setAccessibleName(texts.labels.value(f));
        auto* side = new QVBoxLayout; // a label close above its field
        side->setSpacing(2);
        column[f < kLeftFields ? 0 : 1]->addLayout(side);
        side->addWidget(label);
        // E-mail and web are known by column number, telephones only by "TEL" in the label.
        // Rewording a telephone label in the profile would take its call button away.
        const bool opens
            = f == kEmailColumn || f == kWebColumn || texts.labels.value(f).contains(QStringLiteral("TEL"));
        // The bounds on f leave out the chooser and the address, neither of which is in m_lines,
        // and so keep the index f - 1 valid.
        if (mode == RecordMode::Details && f > 0 && f < kAddressColumn && opens) {
            // A button beside the box opens the address (e-mail, web site, telephone).
            auto* line = new QHBoxLayout;
            line->addWidget(fields[f]);
            line->addWidget(openButton(f, m_lines[size_t(f - 1)]));
            if (f == kEmailColumn) {
                mailButton = new QPushButton(texts::SendMail, this);
                mailButton->setObjectName(QStringLiteral("Button9"));
                line->addWidget(mailButton);
            }
            side->addLayout(line);
        } else {
            side->addWidget(fields[f]);
        }
        // The chooser is left out because it has no text to select. When adding, the boxes start
        // empty, so selecting on focus is of use only where a record is shown.
        if (mode != RecordMode::Add && f > 0)
            ui::SelectAllOnFocus(fields[f]);
        if (f == kEmailColumn && profile.mailConsent)
            addConsentChooser(side, readOnly);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // An empty button text in the profile means a window that cannot save: m_mainButton is then
    // not set here.
    if (!texts.mainButton.isEmpty()) {
        m_mainButton = new QPushButton(texts.mainButton, this);
        m_mainButton->setObjectName(QStringLiteral("Button1"));
        buttons->addWidget(m_mainButton);
        connect(m_mainButton, &QPushButton::clicked, this, &RecordForm::save);
    }
    auto* close = new QPushButton(texts::Close, this);
    close->setObjectName(QStringLiteral("Button7"));
    buttons->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    column[1]->addLayout(buttons);
    for (QVBoxLayout* side : column) {
        side->addStretch();
        columns->addLayout(side);
    }
    // Runs once all push buttons exist. The open buttons are QToolButtons, which this search does
    // not find, so the names openButton() gave them stay.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAccessibleName(b->text());

    // Puts the consent chooser right after the e-mail box in the Tab order. From here on an index
    // in fields is no longer a column number, which is why this waits until the column loop is
    // done.
    if (m_consent)
        fields.insert(kEmailColumn + 1, m_consent);
    QWidget* previous = nullptr;
    for (QWidget* f : fields) {
        if (previous)
            setTabOrder(previous, f);
        previous = f;
    }

    // The texts are kept twice: in the boxes, where they may be edited, and in m_shown, which
    // stays as read and is what an edit is later compared with.
    if (row) {
        m_kodu = row->kodu;
        m_shown = row->cells;
        for (int i = 0; i < kLineBoxes; ++i) {
            m_lines[i]->setText(row->cells[i + 1]);
            // A longer text (written by another program) is cut by the box; remember it so a
            // save cannot store the cut text.
            m_cut[i] = row->cells[i + 1].size() > m_lines[i]->maxLength();
        }
        m_address->setPlainText(row->cells[kAddressColumn]);
        if (m_consent)
            showMailState();
    }
    // Passes the stored category along, because the chooser is still empty here and can select it
    // only when the categories have come.
    loadCategories(row ? row->cells[0] : QString());

    if (readOnly)
        showReadOnly();

    // The recipient is copied now, since the click comes after the constructor has returned and
    // row may no longer be valid then.
    if (mailButton) {
        const QString recipient = row ? row->cells[kEmailColumn] : QString();
        connect(mailButton, &QPushButton::clicked, this,
                [this, recipient] { OpenMessage(this, recipient, common::settings::Firma()); });
    }
    // Keeps the chooser current while the window is open and categories are changed. The details
    // window offers no choice, so it does not listen.
    if (mode != RecordMode::Details)
        connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
            if (table == m_list.profile().categoryTable)
                refreshCategories();
        });
    const bool keys = mode == RecordMode::Add || (mode == RecordMode::Edit);
    if (keys)
        new ui::KeyPreview(this, [this](QKeyEvent* e) { return handleKey(e); });
    (mode == RecordMode::Add ? static_cast<QWidget*>(m_chooser) : m_lines[0])->setFocus();
}

// Each entry has a shown text and a stored value as its data. For the first these differ: its data
// is empty, so chosenConsent() returns an empty string for "unknown".
void RecordForm::addConsentChooser(QVBoxLayout* side, bool readOnly)
{
    auto* label = new QLabel(texts::ConsentLabel, this);
    label->setObjectName(QStringLiteral("LabelConsent"));
    m_consent = new QComboBox(this);
    m_consent->setObjectName(QStringLiteral("Combo2"));
    // Shown as the user reads them; stored as "İZİNLİ", "RET" or empty.
    m_consent->addItem(texts::ConsentUnknown, QString());
    m_consent->addItem(store::kConsentGiven, store::kConsentGiven);
    m_consent->addItem(store::kConsentRefused, store::kConsentRefused);
    m_consent->setAccessibleName(texts::ConsentLabel);
    m_consent->setEnabled(!readOnly);
    label->setBuddy(m_consent);
    m_undeliverable = new QLabel(this);
    m_undeliverable->setObjectName(QStringLiteral("Label2"));
    m_undeliverable->setVisible(false);
    auto* line = new QHBoxLayout;
    line->addWidget(label);
    line->addWidget(m_consent, 1);
    side->addLayout(line);
    side->addWidget(m_undeliverable);
}

// Expects m_kodu to be set and the consent chooser to exist. A consent that matches none of the
// three entries, or no state at all, selects the first entry. After a failed read m_consentRead is
// false, and saveEdit() then passes no consent, so the stored one is not replaced by that default.
void RecordForm::showMailState()
{
    std::optional<MailState> state;
    try {
        state = ReadMailState(m_list.profile().table, m_kodu);
    } catch (const store::DbError&) {
        // A table without the consent (written by an older version while this one runs):
        // the record is still shown and saved, its consent left alone.
        m_consent->setEnabled(false);
        m_consentRead = false;
    }
    const MailState shown = state.value_or(MailState());
    const int index = m_consent->findData(shown.consent);
    m_consent->setCurrentIndex(index < 0 ? 0 : index);
    m_undeliverable->setText(texts::Undeliverable.arg(shown.undeliverable));
    m_undeliverable->setVisible(!shown.undeliverable.isEmpty());
}

// Empty both when the profile keeps no consent and when it is unknown; saveEdit() therefore also
// looks at m_consent itself to tell the two apart.
QString RecordForm::chosenConsent() const { return m_consent ? m_consent->currentData().toString() : QString(); }

// A blank text gives an invalid QUrl, which the caller tests before opening anything. For the web
// column fromUserInput supplies a scheme when the user typed only a host name.
QUrl RecordForm::addressOf(int column, const QString& typed) const
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QUrl();
    if (column == kEmailColumn) {
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        url.setPath(text);
        return url;
    }
    if (column == kWebColumn)
        return QUrl::fromUserInput(text);
    QString number = text;
    number.remove(u' ');
    return QUrl(QStringLiteral("tel:") + number);
}

// Makes the button beside a line box of the details window. The click reads the box at that
// moment, so nothing about its text is stored in the button.
QToolButton* RecordForm::openButton(int column, QLineEdit* box)
{
    const bool mail = column == kEmailColumn;
    const bool web = column == kWebColumn;
    const QString tip = mail  ? QStringLiteral("E-posta programında aç")
                        : web ? QStringLiteral("Tarayıcıda aç")
                              : QStringLiteral("Ara");
    QIcon icon = QIcon::fromTheme(mail  ? QStringLiteral("mail-send")
                                  : web ? QStringLiteral("internet-web-browser")
                                        : QStringLiteral("call-start"));
    auto* button = new QToolButton(this);
    if (icon.isNull()) {
        // Without a desktop icon theme: a sign drawn in the theme's own text colour, so it
        // reads on a light and a dark desktop alike.
        const QChar sign = mail ? QChar(0x2709) : web ? QChar(0x2197) : QChar(0x260E);
        const int side = button->iconSize().height() > 0 ? button->iconSize().height() : 16;
        // Drawn at twice the size with a ratio of 2, so it is sharp on dense screens. With an icon
        // height of 16 the pixmap has 32 by 32 pixels, while the painter still works in a 16 by 16
        // square.
        QPixmap picture(side * 2, side * 2);
        picture.setDevicePixelRatio(2.0);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        QFont font = button->font();
        font.setPixelSize(side);
        painter.setFont(font);
        painter.setPen(button->palette().color(QPalette::ButtonText));
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QString(sign));
        painter.end();
        icon = QIcon(picture);
    }
    // showReadOnly() cuts the four letters "Open" off again to find the box, so the suffix must
    // change in both places or in neither.
    button->setObjectName(box->objectName() + QStringLiteral("Open"));
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    if (!mail && !web) {
        // Several numbers have a call button: each is named by the number it calls.
        const auto name = [button, box, tip] {
            const QString number = box->text().trimmed();
            const QString named = tip + QStringLiteral(": ") + (number.isEmpty() ? box->accessibleName() : number);
            button->setAccessibleName(named);
            button->setToolTip(named);
        };
        // The button is the context object, so the connection ends with it. The call that follows
        // sets the name for the text present now; the row is filled in later and then comes
        // through textChanged.
        connect(box, &QLineEdit::textChanged, button, name);
        name();
    }
    button->setFocusPolicy(Qt::StrongFocus);
    connect(button, &QToolButton::clicked, this, [this, column, box, mail, web] {
        // A number is called the one way every window calls it.
        if (!mail && !web) {
            if (!box->text().trimmed().isEmpty())
                DialNumber(this, box->text());
            return;
        }
        const QUrl url = addressOf(column, box->text());
        if (url.isValid())
            QDesktopServices::openUrl(url);
    });
    return button;
}

void RecordForm::showReadOnly()
{
    // Read-only boxes look read-only, yet their text can be selected and copied.
    for (QWidget* box : {static_cast<QWidget*>(m_address)}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        box->setPalette(palette);
    }
    for (QLineEdit* box : m_lines) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        box->setPalette(palette);
    }
    // Nothing to open in an empty box.
    for (QToolButton* open : findChildren<QToolButton*>()) {
        // For example "Text5Open" leads back to the box "Text5".
        const QString boxName = open->objectName().chopped(4);
        if (const auto* box = findChild<QLineEdit*>(boxName))
            open->setVisible(!box->text().trimmed().isEmpty());
    }
}

// Returns true for a key dealt with here. F2 saves both when adding and when editing; the filters
// below it apply to the add window, and to the edit window only if the profile asks for them.
bool RecordForm::handleKey(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2) {
        save();
        return true;
    }
    const bool filters = m_mode == RecordMode::Add || m_list.profile().editSeesKeysFirst;
    if (!filters)
        return false;
    // Swallows the double quote so that it cannot be typed into a field. Only the key event is
    // looked at here, not text that is pasted.
    if (event->text() == QStringLiteral("\""))
        return true;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ui::KeyPreview::SendTab(this);
        return false;
    }
    return false;
}

namespace {
// The categories read, and a failure's text after them: the entries read before it stay.
using CategoriesRead = std::pair<QList<CategoryEntry>, QString>;
// Works on its arguments alone and touches no widget, so it can run beside the window. A database
// error is turned into text here instead of being thrown on, which lets the entries already read
// travel back with it.
CategoriesRead readCategories(const QString& table, bool ordered)
{
    CategoriesRead read;
    try {
        LoadCategories(table, ordered, [&read](const CategoryEntry& c) { read.first << c; });
    } catch (const store::DbError& e) {
        read.second = e.text();
    }
    return read;
}
} // namespace

// Asks for the categories unordered, as showCategories() does its own sorting where it is wanted.
// The table name is copied into the work, which thus needs nothing from the window.
void RecordForm::loadCategories(const QString& stored)
{
    RunBesideWindow<CategoriesRead>(
        this, [table = m_list.profile().categoryTable] { return readCategories(table, false); },
        [this, stored](const Written<CategoriesRead>& written) { showCategories(written.result, stored); });
}

// Fills the chooser once the read is back, then selects the stored category. Entries that came
// before a failure are still offered. The add window keeps quiet about the failure if the profile
// says so; the other modes report it.
void RecordForm::showCategories(const CategoriesRead& read, const QString& stored)
{
    const DirectoryProfile& profile = m_list.profile();
    const bool sorted = m_mode != RecordMode::Details;
    for (const CategoryEntry& e : read.first) {
        int at = m_chooser->count();
        if (sorted) {
            // The chooser keeps its entries in alphabetical order.
            at = 0;
            // With A and C present, B passes A, stops at C and is inserted at 1. Because of the
            // <=, a name equal to one already there goes after it.
            while (at < m_chooser->count() && store::TurkishCompare(m_chooser->itemText(at), e.name) <= 0)
                ++at;
        }
        m_chooser->insertItem(at, e.name);
    }
    if (!read.second.isEmpty() && (m_mode != RecordMode::Add || !profile.addChooserErrorsCaught))
        ReportFailure(parentWidget(), read.second);
    if (m_mode == RecordMode::Add) {
        // Qt selects the first item put into an empty combo box by itself. Taking that back makes
        // the user choose, since save() turns down a new record without a category.
        m_chooser->setCurrentIndex(-1);
        return;
    }
    int index = m_chooser->findText(stored, Qt::MatchExactly);
    if (index < 0 && !stored.isEmpty()) {
        // A deleted category: show the stored text so an untouched chooser keeps it.
        m_chooser->addItem(stored);
        index = m_chooser->count() - 1;
    }
    m_chooser->setCurrentIndex(index);
}

// The texts exactly as they stand in the window; StoredForm() is applied to them only on the way
// to the database. No selection in the chooser gives an empty category.
RecordTexts RecordForm::typedValues() const
{
    RecordTexts v;
    v[0] = m_chooser->currentIndex() < 0 ? QString() : m_chooser->currentText();
    for (int i = 0; i < kLineBoxes; ++i)
        v[i + 1] = m_lines[i]->text();
    v[kAddressColumn] = m_address->toPlainText();
    return v;
}

// Leaves the category chooser as it is, so the next record can be entered in the same category.
void RecordForm::clearTextBoxes()
{
    for (QLineEdit* box : m_lines)
        box->clear();
    m_address->clear();
}

// Each check that fails shows its message, moves the focus to the field concerned and returns
// before anything is written. The question and the write come after the cleaning, so what is
// stored is what the boxes then show.
void RecordForm::save()
{
    const DirectoryProfile& profile = m_list.profile();
    RecordTexts typed = typedValues();
    if (m_mode == RecordMode::Add && typed[0].isEmpty()) {
        common::Message(this, common::Icon::Error, texts::Warning, profile.noCategoryMessage);
        m_chooser->setFocus();
        return;
    }
    if (!profile.emptyNameMessage.isEmpty() && typed[kNameColumn].isEmpty()) {
        common::Message(this, common::Icon::Error, texts::Warning, profile.emptyNameMessage);
        m_lines[0]->setFocus();
        return;
    }
    for (int i = 0; i < kLineBoxes; ++i) {
        // One cut field stops the whole save. The flag comes from the text that was loaded, and
        // typing in the box does not clear it.
        if (m_cut[i]) {
            common::Message(this, common::Icon::Error, texts::Warning, tooLongMessage(m_fieldLabels.value(i + 1)));
            m_lines[i]->setFocus();
            return;
        }
    }
    // Characters no engine or workbook holds (U+0000 and other control characters, U+FFFE,
    // U+FFFF) leave the boxes before the save, and the user is told which fields changed.
    QStringList cleaned;
    // Starts at 1 because the category is chosen, not typed.
    for (int c = 1; c < store::kRecordColumnCount; ++c) {
        if (common::HasUnstorable(typed[c]))
            cleaned << m_fieldLabels.value(c);
    }
    if (!cleaned.isEmpty()) {
        for (QLineEdit* box : m_lines)
            box->setText(common::WithoutUnstorable(box->text()));
        m_address->setPlainText(common::WithoutUnstorable(m_address->toPlainText()));
        // Read again, as the values taken at the start still hold the removed characters.
        typed = typedValues();
        common::Message(this, common::Icon::Information, texts::Warning,
                        texts::UnstorableRemoved.arg(cleaned.join(QStringLiteral(", "))));
    }
    if (m_mode == RecordMode::Add) {
        if (!common::AskYesNo(this, common::Icon::Question, QString(), profile.addQuestion)) {
            // Answering no writes nothing, yet the window is made ready for the next record just
            // as after a save.
            added();
            return;
        }
        const QString consent = chosenConsent();
        RunBesideWindow<bool>(
            this,
            [table = profile.table, stored = StoredForm(typed), consent] {
                // An unknown consent is passed as null on insert. An edit passes the empty string
                // instead, because there the user may be taking back a consent stored earlier.
                InsertRecord(table, stored, consent.isEmpty() ? nullptr : &consent);
                return true;
            },
            [this](const Written<bool>& written) {
                if (!written.error.isEmpty()) {
                    // Nothing was stored: keep what the user typed so it can be saved again.
                    ReportFailure(this, written.error);
                    return;
                }
                added();
            });
        return;
    }
    saveEdit(StoredForm(typed));
}

// Shared by a stored record and a declined one. The window stays open with the focus on the first
// line box, ready for the next entry.
void RecordForm::added()
{
    clearTextBoxes();
    if (m_consent)
        m_consent->setCurrentIndex(0);
    m_list.DetayliAra();
    m_lines[0]->setFocus();
}

// Everything the write needs is copied into it, m_shown included, so the fields can change
// meanwhile without affecting it. May run several times for one save, as edited() calls it again
// when the user chooses to overwrite.
void RecordForm::saveEdit(const RecordTexts& stored)
{
    const QString consent = chosenConsent();
    const bool withConsent = m_consent && m_consentRead;
    RunBesideWindow<WriteResult>(
        this,
        [table = m_list.profile().table, kodu = m_kodu, stored, shown = m_shown, consent, withConsent] {
            return UpdateRecord(table, kodu, stored, &shown, withConsent ? &consent : nullptr);
        },
        [this, stored](const Written<WriteResult>& written) {
            if (!written.error.isEmpty()) {
                ReportFailure(this, written.error);
                return;
            }
            edited(stored, written.result);
        });
}

// Done and Gone close the window; Changed keeps it open, either for another attempt or with the
// row's present values in the boxes.
void RecordForm::edited(const RecordTexts& stored, const WriteResult& result)
{
    const DirectoryProfile& profile = m_list.profile();
    switch (result.outcome) {
    case WriteOutcome::Done:
        m_list.DetayliAra();
        common::Message(this, common::Icon::Information, texts::Updated, profile.updatedMessage);
        close();
        return;
    case WriteOutcome::Gone:
        common::Message(this, common::Icon::Warning, profile.noneTitle, profile.editGone);
        m_list.refresh(); // the list still shows the row: read it again
        close();
        return;
    case WriteOutcome::Changed: {
        // Must be built before m_shown is replaced below, since changedFields() compares against
        // it and would find no difference afterwards.
        const QString text = profile.editChanged + QStringLiteral("\n\n") + changedFields(result.current)
                             + QStringLiteral("\n\n") + profile.overwriteQuestion;
        // From here on the window stands for the row as it is now.
        m_shown = result.current;
        if (common::AskYesNo(this, common::Icon::Warning, QString(), text))
            saveEdit(stored); // again, against what was just shown: a third desk may have come in between
        else
            showValues(result.current);
        return;
    }
    }
}

// One line for each column whose value differs from m_shown, in record order; the result is empty
// when nothing differs.
QString RecordForm::changedFields(const RecordTexts& now) const
{
    constexpr int kShownLength = 200; // a long address is shown by its beginning
    const QStringList& labels = m_list.profile().edit.labels;
    QStringList lines;
    for (int c = 0; c < store::kRecordColumnCount; ++c) {
        if (now[c] == m_shown[c])
            continue;
        // An emptied field gets a text of its own, as a label with nothing after it would not tell
        // the user that the value is gone.
        QString value = now[c].isEmpty() ? texts::EmptyValue : now[c];
        // A value of exactly 200 characters is shown whole; one of 230 keeps its first 200 and
        // gets an ellipsis.
        if (value.size() > kShownLength)
            value = value.left(kShownLength) + QStringLiteral("…");
        lines << labels.value(c) + QStringLiteral(": ") + value;
    }
    return lines.join(QLatin1Char('\n'));
}

void RecordForm::refreshCategories()
{
    // Read in order this time, because the entries are added as they come, without the sorting
    // showCategories() does.
    RunBesideWindow<CategoriesRead>(
        this, [table = m_list.profile().categoryTable] { return readCategories(table, true); },
        [this](const Written<CategoriesRead>& written) {
            if (!written.result.second.isEmpty())
                return; // the chooser keeps what it has
            // Taken when the read is back, not when it was started, so a choice made in between is
            // kept. It must also come before clear(), which would lose it.
            const QString chosen = m_chooser->currentIndex() < 0 ? QString() : m_chooser->currentText();
            m_chooser->clear();
            for (const CategoryEntry& c : written.result.first)
                m_chooser->addItem(c.name);
            int index = chosen.isEmpty() ? -1 : m_chooser->findText(chosen, Qt::MatchExactly);
            // The chosen category was deleted or renamed meanwhile: it is added at the end so the
            // user's choice does not change unnoticed.
            if (index < 0 && !chosen.isEmpty()) {
                m_chooser->addItem(chosen);
                index = m_chooser->count() - 1;
            }
            // Needed for -1 as well: refilling the emptied chooser has selected its first entry,
            // which nobody chose.
            m_chooser->setCurrentIndex(index);
        });
}

// Replaces what was typed with the row's present values after the user declined to overwrite. The
// cut flags are worked out anew, since they must describe the texts now loaded.
void RecordForm::showValues(const RecordTexts& values)
{
    int index = m_chooser->findText(values[0], Qt::MatchExactly);
    if (index < 0 && !values[0].isEmpty()) {
        m_chooser->addItem(values[0]);
        index = m_chooser->count() - 1;
    }
    m_chooser->setCurrentIndex(index);
    for (int i = 0; i < kLineBoxes; ++i) {
        m_lines[i]->setText(values[i + 1]);
        m_cut[i] = values[i + 1].size() > m_lines[i]->maxLength();
    }
    m_address->setPlainText(values[16]);
}

} // namespace directory
