/*
 * The window where the sync is set up, tried and started, and where telephone versions that lost a
 * conflict are taken or dismissed. Boxes are filled from the settings when it opens and written
 * back by storeSettings, which both saving and syncing at once go through before SyncService is
 * asked for a run. The conflict list is a copy of the database held in m_shown, read again after
 * each run and after a conflict is taken or dismissed. Rows of the list and of m_shown must stay
 * in the same order, since the selected row is used as the index.
 */
#include "sync/syncwindow.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "directory/records.h"
#include "lists/busycursor.h"
#include "store/connection.h"
#include "sync/carddav.h"
#include "sync/cards.h"
#include "sync/ldappublish.h"
#include "sync/syncrun.h"
#include "sync/syncservice.h"
#include "sync/texts.h"
#include "ui/formrows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace esitle {
namespace {

// The sync window's boxes hold whole addresses.
QLineEdit* wideRow(QWidget* parent, QGridLayout* grid, int row, const char* labelName, const QString& text,
                   const char* boxName)
{
    QLineEdit* box = ui::AddLabelledBox(parent, grid, row, labelName, text, boxName);
    box->setMinimumWidth(380);
    return box;
}

// The peer's ending decides: a name ending in KISILER means persons and any other, such as
// "carddav/KAYITLAR", companies.
lists::DirectoryKind kindOfPeer(const QString& peer)
{
    return peer.endsWith(QLatin1String("KISILER")) ? lists::DirectoryKind::Persons : lists::DirectoryKind::Companies;
}

// An unreadable card gives an empty name, so its conflict is still listed, with its reason. For a
// person two fields are joined, and trimming removes the blank left when one of them is empty.
QString cardName(const QByteArray& card, lists::DirectoryKind kind)
{
    const CardRecord r = RecordOfCard(card, kind);
    if (!r.ok)
        return QString();
    return kind == lists::DirectoryKind::Companies
               ? r.fields[lists::column::FirmaAdi]
               : (r.fields[lists::column::FirmaAdi] + u' ' + r.fields[lists::column::Ilgili1]).trimmed();
}

} // namespace

void ShowSyncWindow(QWidget* parent)
{
    // Not deleted here, because the window sets WA_DeleteOnClose on itself.
    auto* window = new SyncWindow(parent);
    window->showModal();
}

// Reads the card, brings it into the form the directory stores, then updates or inserts the
// record. Both ways of returning false, an unreadable card and a form that cannot be stored, come
// before the first write, so a refusal leaves the directory as it was, with the cause in reason.
bool TakePhoneVersion(const Conflict& conflict, QString* reason)
{
    const lists::DirectoryKind kind = kindOfPeer(conflict.peer);
    const CardRecord read = RecordOfCard(conflict.card, kind);
    if (!read.ok) {
        *reason = read.error;
        return false;
    }
    QStringList categories;
    // The names already in the category table are collected first, since the conversion is given
    // them to work with and reports a category to be added through newCategory.
    directory::LoadCategories(CategoryTableOf(kind), false,
                              [&categories](const directory::CategoryEntry& c) { categories << c.name; });
    lists::ContactFields stored;
    QString newCategory;
    QString category = common::settings::Value(QStringLiteral("CardDav/Category"));
    if (!StoredFormOfCard(read.fields, kind, categories, category, &stored, reason, &newCategory))
        return false;
    // Added before the record is written, so that the record does not name a category its table
    // lacks.
    if (!newCategory.isEmpty())
        directory::AddCategory(CategoryTableOf(kind), newCategory);
    // The record may have been deleted since the conflict was noted. Conflict for kodu 12 updates
    // record 12 while it exists; if it is gone, or kodu is 0, the card is inserted as a new
    // record.
    if (conflict.kodu > 0 && directory::ReadRecord(TableOf(kind), conflict.kodu))
        directory::UpdateRecord(TableOf(kind), conflict.kodu, stored);
    else
        directory::InsertRecord(TableOf(kind), stored);
    return true;
}

// Builds the form from top to bottom, fills the boxes from the settings, and last joins the
// running service, so its signals find the labels and the list already made.
SyncWindow::SyncWindow(QWidget* parent) : ui::FixedDialog(parent)
{
    setObjectName(QStringLiteral("FormEsitle"));
    setWindowTitle(texts::Caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* grid = new QGridLayout;
    m_companies = wideRow(this, grid, 0, "Label1", texts::Companies, "Text1");
    m_persons = wideRow(this, grid, 1, "Label2", texts::Persons, "Text2");
    m_user = wideRow(this, grid, 2, "Label3", texts::User, "Text3");
    m_password = wideRow(this, grid, 3, "Label4", texts::Password, "Text4");
    m_ldapUrl = wideRow(this, grid, 4, "Label5", texts::LdapUrl, "Text5");
    m_ldapBase = wideRow(this, grid, 5, "Label6", texts::LdapBase, "Text6");
    m_ldapBind = wideRow(this, grid, 6, "Label7", texts::LdapBind, "Text7");
    m_ldapPassword = wideRow(this, grid, 7, "Label8", texts::LdapPassword, "Text8");
    for (QLineEdit* secret : {m_password, m_ldapPassword}) {
        secret->setEchoMode(QLineEdit::Password);
        secret->setMaxLength(200);
    }
    layout->addLayout(grid);
    m_testResult = new QLabel(this);
    m_testResult->setObjectName(QStringLiteral("Label9"));
    m_testResult->setWordWrap(true);
    layout->addWidget(m_testResult);
    auto* top = new QHBoxLayout;
    connect(ui::AddNamedButton(this, top, "Button1", texts::Try), &QPushButton::clicked, this,
            &SyncWindow::tryConnections);
    connect(ui::AddNamedButton(this, top, "Button2", texts::Save), &QPushButton::clicked, this, &SyncWindow::save);
    // Stores first, because the run reads its settings from the store and not from the boxes; a
    // refused address therefore starts nothing.
    connect(ui::AddNamedButton(this, top, "Button3", texts::SyncNow), &QPushButton::clicked, this, [this] {
        if (storeSettings())
            SyncService::instance().runNow();
    });
    layout->addLayout(top);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Label10"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* conflictsLabel = new QLabel(texts::ConflictsLabel, this);
    conflictsLabel->setObjectName(QStringLiteral("Label11"));
    layout->addWidget(conflictsLabel);
    m_conflicts = new QTreeWidget(this);
    m_conflicts->setObjectName(QStringLiteral("ListView1"));
    m_conflicts->setAccessibleName(texts::ConflictsLabel);
    m_conflicts->setRootIsDecorated(false);
    // The headings come as one text parted by "|" and stand over the columns loadConflicts fills
    // by position: time, directory, name, reason.
    m_conflicts->setHeaderLabels(texts::ConflictHeaders.split(u'|'));
    m_conflicts->setMinimumHeight(160);
    conflictsLabel->setBuddy(m_conflicts);
    layout->addWidget(m_conflicts);
    auto* bottom = new QHBoxLayout;
    connect(ui::AddNamedButton(this, bottom, "Button4", texts::Take), &QPushButton::clicked, this, &SyncWindow::take);
    connect(ui::AddNamedButton(this, bottom, "Button5", texts::Dismiss), &QPushButton::clicked, this,
            &SyncWindow::dismiss);
    connect(ui::AddNamedButton(this, bottom, "Button6", texts::Close), &QPushButton::clicked, this, &QWidget::close);
    layout->addLayout(bottom);

    using common::settings::Value;
    m_companies->setText(Value(QStringLiteral("CardDav/Companies")));
    m_persons->setText(Value(QStringLiteral("CardDav/Persons")));
    m_user->setText(Value(QStringLiteral("CardDav/User")));
    m_ldapUrl->setText(Value(QStringLiteral("Ldap/Url")));
    m_ldapBase->setText(Value(QStringLiteral("Ldap/Base")));
    m_ldapBind->setText(Value(QStringLiteral("Ldap/BindDn")));
    // A stored password is never shown; an empty box keeps it.
    if (!Value(QStringLiteral("CardDav/Password")).isEmpty())
        m_password->setPlaceholderText(texts::PasswordKept);
    if (!Value(QStringLiteral("Ldap/Password")).isEmpty())
        m_ldapPassword->setPlaceholderText(texts::PasswordKept);

    SyncService& service = SyncService::instance();
    // statusChanged is sent only when the text changes, so the present status has to be fetched
    // once here.
    m_status->setText(service.status());
    // The service outlives the window. With the label and the window as receivers, Qt drops these
    // connections when they are destroyed, and no signal reaches a closed window.
    connect(&service, &SyncService::statusChanged, m_status, &QLabel::setText);
    connect(&service, &SyncService::finished, this, &SyncWindow::loadConflicts);
    loadConflicts();
}

// Both addresses are checked before the first value is written, so a bad one leaves the settings
// untouched, puts the cursor in its box and returns false. An empty address is allowed and
// switches that book off.
bool SyncWindow::storeSettings()
{
    for (QLineEdit* box : {m_companies, m_persons}) {
        const QString url = box->text().trimmed();
        if (!url.isEmpty() && !url.startsWith(QLatin1String("https://")) && !url.startsWith(QLatin1String("http://"))) {
            common::Message(this, common::Icon::Error, texts::Warning, texts::BadUrl);
            box->setFocus();
            return false;
        }
    }
    using common::settings::SetValue;
    SetValue(QStringLiteral("CardDav/Companies"), m_companies->text().trimmed());
    SetValue(QStringLiteral("CardDav/Persons"), m_persons->text().trimmed());
    SetValue(QStringLiteral("CardDav/User"), m_user->text().trimmed());
    SetValue(QStringLiteral("Ldap/Url"), m_ldapUrl->text().trimmed());
    SetValue(QStringLiteral("Ldap/Base"), m_ldapBase->text().trimmed());
    SetValue(QStringLiteral("Ldap/BindDn"), m_ldapBind->text().trimmed());
    // Passwords are stored as typed, without the trimming the other boxes get. An empty box means
    // "unchanged", so emptying it does not remove a stored password.
    if (!m_password->text().isEmpty())
        StoreSyncPassword(QStringLiteral("CardDav/Password"), m_password->text());
    if (!m_ldapPassword->text().isEmpty())
        StoreSyncPassword(QStringLiteral("Ldap/Password"), m_ldapPassword->text());
    // Once sealed, the plain text is taken out of the box, and the next save finds it empty and
    // leaves the password alone.
    for (QLineEdit* secret : {m_password, m_ldapPassword}) {
        if (!secret->text().isEmpty()) {
            secret->clear();
            secret->setPlaceholderText(texts::PasswordKept);
        }
    }
    return true;
}

void SyncWindow::save()
{
    if (!storeSettings())
        return;
    common::Message(this, common::Icon::Information, texts::Done, texts::Saved);
    // The new settings are in the store by now and this run picks them up; if a run is already
    // under way the call does nothing and the next round uses them.
    SyncService::instance().runNow();
}

void SyncWindow::tryConnections()
{
    // What the boxes say, without storing it: a password typed counts, an empty box the stored one.
    SyncSettings s = ReadSyncSettings();
    // The box contents replace what was read, even when empty, so a cleared address is not tried.
    // The CA files have no box here and stay as the settings have them.
    s.companies = QUrl(m_companies->text().trimmed());
    s.persons = QUrl(m_persons->text().trimmed());
    s.user = m_user->text().trimmed();
    if (!m_password->text().isEmpty())
        s.password = m_password->text();
    s.ldap.url = m_ldapUrl->text().trimmed();
    s.ldap.base = m_ldapBase->text().trimmed();
    s.ldap.bindDn = m_ldapBind->text().trimmed();
    if (!m_ldapPassword->text().isEmpty())
        s.ldap.password = m_ldapPassword->text();
    QStringList lines;
    // The probes run on the window's own thread, one after another, so the window does not respond
    // until the last has answered; the cursor object lives until the function returns.
    const lists::BusyCursor busy;
    DavClient client({s.user, s.password, s.caFile, 20});
    for (const auto& [url, name] : {std::pair {s.companies, texts::Companies}, std::pair {s.persons, texts::Persons}}) {
        if (url.isEmpty())
            continue;
        QString text;
        ProbeAddressBook(client, url, &text);
        lines << name + QStringLiteral(": ") + text;
    }
    // The address is enough for a trial, while a real run also wants a base entry (ldapSet).
    if (!s.ldap.url.isEmpty()) {
        QString text;
        ProbeLdap(s.ldap, &text);
        lines << texts::LdapUrl + QStringLiteral(": ") + text;
    }
    m_testResult->setText(lines.isEmpty() ? texts::NothingSet : lines.join(u'\n'));
}

// Rebuilds the list from the database. If that cannot be read, m_shown is emptied along with the
// list and the error takes the place of the status, so no row is left pointing at an old conflict.
void SyncWindow::loadConflicts()
{
    m_conflicts->clear();
    try {
        store::Connection db(store::kFirmalarFile);
        // The window can be opened before a first run has made the tables.
        EnsureSyncTables(db);
        m_shown = LoadConflicts(db);
    } catch (const store::DbError& e) {
        m_shown.clear();
        m_status->setText(e.text());
    }
    // Items are added in the order of m_shown, which is what lets take and dismiss use the row
    // number as an index.
    for (const Conflict& c : m_shown) {
        const lists::DirectoryKind kind = kindOfPeer(c.peer);
        auto* item = new QTreeWidgetItem(
            m_conflicts,
            {c.when, kind == lists::DirectoryKind::Companies ? QStringLiteral("FİRMALAR") : QStringLiteral("KİŞİLER"),
             cardName(c.card, kind), c.reason});
        item->setData(0, Qt::UserRole, QVariant::fromValue(c.sira));
    }
    m_conflicts->header()->resizeSections(QHeaderView::ResizeToContents);
}

void SyncWindow::take()
{
    // With nothing selected the row is -1, and the check below turns that into a message instead
    // of an index.
    const int row = m_conflicts->currentItem() ? m_conflicts->indexOfTopLevelItem(m_conflicts->currentItem()) : -1;
    if (row < 0 || row >= int(m_shown.size())) {
        common::Message(this, common::Icon::Information, texts::Warning, texts::NoneChosen);
        return;
    }
    QString reason;
    try {
        if (!TakePhoneVersion(m_shown[size_t(row)], &reason)) {
            common::Message(this, common::Icon::Error, texts::Warning, texts::NotTaken.arg(reason));
            return;
        }
        // The conflict is dropped only after the record is written: a version that could not be
        // taken stays in the list and can be tried again.
        store::Connection db(store::kFirmalarFile);
        DropConflict(db, m_shown[size_t(row)].sira);
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::NotTaken.arg(e.text()));
        return;
    }
    // The list is read again before the message appears, so the row taken is already gone behind
    // it.
    loadConflicts();
    common::Message(this, common::Icon::Information, texts::Done, texts::Taken);
}

// Forgets the telephone's version without touching the record: the directory keeps what it has.
void SyncWindow::dismiss()
{
    const int row = m_conflicts->currentItem() ? m_conflicts->indexOfTopLevelItem(m_conflicts->currentItem()) : -1;
    if (row < 0 || row >= int(m_shown.size())) {
        common::Message(this, common::Icon::Information, texts::Warning, texts::NoneChosen);
        return;
    }
    try {
        store::Connection db(store::kFirmalarFile);
        // Dropped by its sira, the number the database knows it by, not by its place in the list.
        DropConflict(db, m_shown[size_t(row)].sira);
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, texts::Warning, e.text());
        return;
    }
    loadConflicts();
}

} // namespace esitle
