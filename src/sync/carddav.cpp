/*
 * Brings one directory table and one CardDAV address book into step in both directions. A run
 * loads what it remembers of the last one, learns which cards changed on the server, fetches them
 * and reads the directory's own changes. The server's changes are applied first, and each one
 * settled takes its record out of m_localChanged; what is left there is then sent. Where both
 * sides changed differently, the directory's state stands and the server's card is kept as a
 * conflict. The sync token and the change mark are stored last, so a run that breaks off finds its
 * unfinished changes again.
 */
#include "sync/carddav.h"

#include "lists/importplan.h"
#include "store/changelog.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/schema.h"
#include "store/turkish.h"
#include "sync/cards.h"
#include "sync/localchanges.h"
#include "sync/synclog.h"
#include "sync/syncstate.h"

#include <QElapsedTimer>
#include <QSet>

#include <map>
#include <set>

namespace esitle {

QString BookReport::summary(const QString& bookName) const
{
    // The last placeholder brings its own leading blank, so the line ends right after "alınamayan
    // kart" when the book was already there.
    return QStringLiteral("%1: %2 kart gönderildi, %3 kart sunucudan silindi, %4 kayıt alındı, %5 kayıt silindi, "
                          "%6 çakışma, %7 alınamayan kart%8")
        .arg(bookName)
        .arg(sent)
        .arg(deletedThere)
        .arg(received)
        .arg(deletedHere)
        .arg(conflicts)
        .arg(refused)
        .arg(made ? QStringLiteral(" (adres defteri oluşturuldu)") : QString());
}

// The name does more than go into SQL: it is part of the key CardDavPeer builds, and
// BookRun::commit compares it with the literal KAYITLAR. A changed spelling here must be followed
// there.
QString TableOf(lists::DirectoryKind kind)
{
    return kind == lists::DirectoryKind::Companies ? QStringLiteral("KAYITLAR") : QStringLiteral("KISILER");
}

QString CategoryTableOf(lists::DirectoryKind kind)
{
    return kind == lists::DirectoryKind::Companies ? QStringLiteral("KATEGORI") : QStringLiteral("KKATEGORI");
}

// Key under which a directory's sync memory is stored, for instance carddav/KAYITLAR; the suffixes
// /url, /token and /mark are added to it. A different key would leave the remembered states
// unfound, and the next run would start as a first one.
QString CardDavPeer(lists::DirectoryKind kind) { return QStringLiteral("carddav/") + TableOf(kind); }

// Puts the card through PlanImport as a plan of one candidate, so it is judged by the import's
// rules. On refusal just reason is written. On success stored and newCategory are written,
// newCategory empty when no category is missing; creating that category is left to the caller.
bool StoredFormOfCard(const lists::ContactFields& typed, lists::DirectoryKind kind, const QStringList& categories,
                      const QString& categoryForMissing, lists::ContactFields* stored, QString* reason,
                      QString* newCategory)
{
    lists::ImportRules rules;
    rules.kind = kind;
    // The record window's stored form: Turkish upper case but for the e-mail.
    rules.storedForm = [](const lists::ContactFields& t) {
        lists::ContactFields out;
        // The e-mail is passed through because Turkish upper casing would alter it: the i of
        // "info" would become İ.
        for (int c = 0; c < lists::kRecordFields; ++c)
            out[c] = c == lists::column::Email ? t[c] : store::TurkishUpper(t[c]);
        return out;
    };
    // A person's card may come without a name; a company's may not.
    rules.nameRequired = kind == lists::DirectoryKind::Companies;
    rules.categories = categories;
    rules.categoryForMissing = categoryForMissing;
    lists::ImportPlan plan = lists::PlanImport({lists::ImportCandidate {typed, {}, {}}}, {}, rules);
    const lists::ImportItem& item = plan.items.front();
    if (item.state == lists::ImportState::Refused) {
        *reason = item.reason;
        return false;
    }
    *stored = item.stored;
    *newCategory = plan.missingCategories.isEmpty() ? QString() : plan.missingCategories.front();
    return true;
}

namespace {

using lists::ContactFields;

const QByteArray kXmlType = "Content-Type: application/xml; charset=utf-8";
const QByteArray kCardType = "Content-Type: text/vcard; charset=utf-8";

QString columnList() { return RecordColumnList(); }

ContactFields rowFields(store::Recordset& rs, int first) { return RowFields(rs, first); }

// toHtmlEscaped replaces the angle brackets, the ampersand and the double quote with entities that
// XML predefines too, so the result serves as XML text.
QByteArray xmlEscaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// One card that differs from what is remembered. remoteChanges fills path, etag and gone;
// fetchCards adds the card and may still turn the entry into a gone one.
struct RemoteChange {
    QString path;
    QByteArray etag;
    bool gone = false;
    QByteArray card; // fetched for the changed ones
};

// A run on one address book: the state read at its start, the work done as it goes.
class BookRun {
public:
    // The client, connection, options and progress function are held by reference, so they must
    // outlive the run.
    BookRun(DavClient& client, store::Connection& db, const BookOptions& options,
            const std::function<void(const QString&)>& progress)
        : m_client(client), m_db(db), m_options(options), m_progress(progress), m_peer(CardDavPeer(options.kind)),
          m_table(TableOf(options.kind))
    {
    }

    BookReport run();

private:
    void say(const QString& line)
    {
        // An empty std::function throws when called, so a caller that wants no progress can pass
        // one.
        if (m_progress)
            m_progress(line);
    }
    // The address book's address, with a slash at its end whatever the options hold: /dav/book
    // becomes /dav/book/. sendLocal appends a new card's file name straight to this path and needs
    // the slash.
    QUrl collectionUrl() const
    {
        QUrl url = m_options.url;
        if (!url.path().endsWith(u'/'))
            url.setPath(url.path() + u'/');
        return url;
    }
    // Paths are kept decoded throughout the run. DecodedMode takes them literally, so a percent
    // sign in a card's name is not read as the start of an escape.
    QUrl urlOfPath(const QString& path) const
    {
        QUrl url = collectionUrl();
        url.setPath(path, QUrl::DecodedMode);
        return url;
    }
    bool ensureCollection();
    std::vector<RemoteChange> remoteChanges(bool tokens, QString* newToken);
    void fetchCards(std::vector<RemoteChange>& changes);
    void readLocal();
    std::optional<ContactFields> row(qint64 kodu);
    void loadCategories();

    void takeRemote(RemoteChange& change);
    void takeRemoteGone(const RemoteChange& change);
    void sendLocal(qint64 kodu);

    // Writes the record's card over what the server holds at path (etag; empty: nothing
    // there). On a refusal because the card changed meanwhile, reads it and goes on as a conflict.
    void putRecord(qint64 kodu, const ContactFields& record, const QString& path, const QByteArray& etag,
                   const QByteArray& serverCard, const QString& uid);
    void deleteCard(qint64 kodu, const QString& path, const QByteArray& etag);
    // GET of one card: false when it is gone.
    bool fetch(const QString& path, QByteArray* etag, QByteArray* card);
    void keepConflict(qint64 kodu, const QString& path, const QByteArray& etag, const QByteArray& card,
                      const QString& reason);
    // A card's record in the directory's form; false (reason set) when it cannot be taken.
    bool storedForm(const QByteArray& card, ContactFields* stored, QString* reason);
    qint64 insertRecord(const ContactFields& fields);
    bool updateRecord(qint64 kodu, const ContactFields& fields);
    void deleteRecord(qint64 kodu);
    // Stores a record's state in the database and in both maps. Callers open the transaction with
    // begin() first, so that the state lands together with the directory write it belongs to.
    void remember(const RecordState& state)
    {
        SaveRecordState(m_db, m_peer, state);
        m_states[state.kodu] = state;
        m_byPath[state.where] = state.kodu;
    }
    // The reverse of remember. A record without a state is passed over, which lets deleteCard call
    // this without asking. The path is taken from the state before the state is erased.
    void forget(qint64 kodu)
    {
        auto it = m_states.find(kodu);
        if (it == m_states.end())
            return;
        m_byPath.remove(it->second.where);
        m_states.erase(it);
        DropRecordState(m_db, m_peer, kodu);
    }
    // Directory writes and what the sync remembers of them land together, a batch at a time.
    // A desk's file is locked while a transaction writes: a batch is short in time as well.
    void written()
    {
        // Called once a piece of work and its state are both written, so a commit here does not
        // part them. The 500th piece commits, and so does the third if it comes 501 ms after
        // begin().
        if (++m_pending >= 500 || m_txAge.elapsed() > 500)
            commit();
    }
    // Does nothing when no transaction is open, so it can be called at the end of a stage whether
    // or not that stage wrote anything.
    void commit()
    {
        if (!m_tx)
            return;
        // Has to come before the commit below, so that these writes land in the same transaction
        // as the records.
        if (m_table == QLatin1String("KAYITLAR"))
            store::WritePendingNumberKeys(m_db);
        m_tx->commit();
        m_tx.reset();
        m_pending = 0;
    }
    // Joins the open transaction or starts one, so a method that writes can call it without
    // knowing what ran before. The age that written() checks counts from here.
    void begin()
    {
        if (m_tx)
            return;
        m_tx = std::make_unique<store::Transaction>(m_db);
        m_txAge.start();
    }

    DavClient& m_client;
    store::Connection& m_db;
    const BookOptions& m_options;
    const std::function<void(const QString&)>& m_progress;
    const QString m_peer;
    const QString m_table;
    BookReport m_report;

    // The remembered state of each synced record, by kodu. A record missing here has no card known
    // to be its own.
    std::unordered_map<qint64, RecordState> m_states;
    // Index from a card's decoded path to its record. It must change together with m_states:
    // lookups go on to m_states[kodu], which would insert an empty state for a kodu it does not
    // hold.
    QHash<QString, qint64> m_byPath;
    std::map<qint64, ContactFields> m_rows; // the rows read: all, or those the log names
    // When true, a record missing from m_rows does not exist; when false, row() has to ask the
    // database.
    bool m_allRowsRead = false;
    // Records changed or deleted here and not yet settled. takeRemote and takeRemoteGone erase
    // those they deal with, so that sendLocal does not handle them a second time.
    std::set<qint64> m_localChanged;
    // The change log's position as readLocal found it; stored at the end of a successful run.
    QString m_newMark;
    // Grows as storedForm adds categories, so two new cards with the same missing category insert
    // it once.
    QStringList m_categories;
    std::unique_ptr<store::Transaction> m_tx;
    int m_pending = 0;
    QElapsedTimer m_txAge;
};

// Asks for the address book's properties and, if it does not exist, makes it and asks again. The
// result tells whether the server offers a sync token for it, which decides how remoteChanges asks
// for changes.
bool BookRun::ensureCollection()
{
    static const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                   "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:sync-token/>"
                                   "</D:prop></D:propfind>";
    bool notFound = false;
    Multistatus ms = m_client.propfind(collectionUrl(), 0, body, &notFound);
    if (notFound) {
        say(QStringLiteral("Adres defteri yok; oluşturuluyor: %1")
                .arg(collectionUrl().toDisplayString(QUrl::RemoveUserInfo)));
        const QByteArray name
            = xmlEscaped(m_options.kind == lists::DirectoryKind::Companies ? QStringLiteral("DALORA FİRMALAR")
                                                                           : QStringLiteral("DALORA KİŞİLER"));
        const QByteArray mkcol = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
                                 "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>"
                                 "<D:displayname>"
                                 + name + "</D:displayname></D:prop></D:set></D:mkcol>";
        const DavAnswer made = m_client.request("MKCOL", collectionUrl(), mkcol, {kXmlType});
        if (made.status != 201)
            Refused(QStringLiteral("Adres defteri oluşturulamadı"), made);
        m_report.made = true;
        // Asked again because the sync token property can be known only now that the book exists.
        ms = m_client.propfind(collectionUrl(), 0, body);
    }
    const QString own = collectionUrl().path(QUrl::FullyDecoded);
    for (const DavEntry& e : ms.entries) {
        // Servers differ in whether they name a collection with its slash: /dav/book and
        // /dav/book/ both match here.
        if (e.path == own || e.path + u'/' == own) {
            // Stops the run before a card is sent to a collection that is no address book.
            if (!e.addressBook)
                throw SyncError(QStringLiteral("%1 bir adres defteri değil.")
                                    .arg(collectionUrl().toDisplayString(QUrl::RemoveUserInfo)),
                                SyncError::Kind::Refused);
            return e.hasSyncToken;
        }
    }
    // No entry bore the expected path. A depth 0 request asks about one resource, so a lone entry
    // is taken as the answer for it.
    return ms.entries.size() == 1 ? ms.entries.front().hasSyncToken : false;
}

// Finds the changed cards in one of two ways: by a sync-collection report since the stored token,
// or by listing all etags and comparing them with the remembered ones. newToken is written in the
// first way alone. The cards themselves are not read here.
std::vector<RemoteChange> BookRun::remoteChanges(bool tokens, QString* newToken)
{
    std::vector<RemoteChange> out;
    const QString own = collectionUrl().path(QUrl::FullyDecoded);
    // A listing can name the collection beside its cards; without this test it would be taken for
    // a changed card.
    auto isMember = [&own](const QString& path) { return path != own && path + u'/' != own; };
    if (tokens) {
        QString token = StoredValue(m_db, m_peer + QStringLiteral("/token"));
        // The second attempt is for a refused token. By then the token is empty, so the same
        // status is no longer answered with another try but goes to Refused.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                    "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>"
                                    + xmlEscaped(token)
                                    + "</D:sync-token><D:sync-level>1</D:sync-level>"
                                      "<D:prop><D:getetag/></D:prop></D:sync-collection>";
            const DavAnswer a = m_client.request("REPORT", collectionUrl(), body, {"Depth: 0", kXmlType});
            if (a.status != 207 && !token.isEmpty() && (a.status == 403 || a.status == 409 || a.status == 400)) {
                // The server no longer knows the token: every card is listed again.
                qCInfo(lcSync) << "sync token refused, listing all cards of" << m_table;
                token.clear();
                continue;
            }
            if (a.status != 207)
                Refused(QStringLiteral("Adres defterinin değişiklikleri okunamadı"), a);
            const Multistatus ms = ParseMultistatus(a.body, collectionUrl());
            for (const DavEntry& e : ms.entries) {
                if (!isMember(e.path))
                    continue;
                // In a sync-collection answer, status 404 on an entry means the card was removed
                // since the token.
                if (e.status == 404) {
                    out.push_back({e.path, {}, true, {}});
                } else {
                    const auto st = m_byPath.find(e.path);
                    // An equal etag means the card is the one already remembered. An empty etag
                    // proves nothing, so that card is read again.
                    if (st != m_byPath.end() && !e.etag.isEmpty() && m_states[st.value()].etag == e.etag)
                        continue; // the card as this program wrote it
                    out.push_back({e.path, e.etag, false, {}});
                }
            }
            // A full listing names every card there is: those it leaves out are gone.
            if (token.isEmpty()) {
                // Only an empty token gives a full listing; after a real token, a card left out is
                // simply unchanged. With a.vcf and b.vcf remembered and just a.vcf listed, b.vcf
                // is reported gone.
                QSet<QString> listed;
                for (const DavEntry& e : ms.entries)
                    listed.insert(e.path);
                for (const auto& [kodu, s] : m_states) {
                    if (!listed.contains(s.where))
                        out.push_back({s.where, {}, true, {}});
                }
            }
            *newToken = ms.syncToken;
            return out;
        }
    }
    static const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                   "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop></D:propfind>";
    // Depth 1 lists the collection's members. This is a full listing, so the cards missing from it
    // are reported gone below.
    const Multistatus ms = m_client.propfind(collectionUrl(), 1, body);
    QSet<QString> listed;
    for (const DavEntry& e : ms.entries) {
        if (!isMember(e.path))
            continue;
        listed.insert(e.path);
        const auto st = m_byPath.find(e.path);
        if (st != m_byPath.end() && m_states[st.value()].etag == e.etag && !e.etag.isEmpty())
            continue;
        out.push_back({e.path, e.etag, false, {}});
    }
    for (const auto& [kodu, s] : m_states) {
        if (!listed.contains(s.where))
            out.push_back({s.where, {}, true, {}});
    }
    return out;
}

// Reads the changed cards with multiget reports and fills them in place. The pointers gathered
// here point into changes, so that vector must not grow or shrink until the method ends.
void BookRun::fetchCards(std::vector<RemoteChange>& changes)
{
    std::vector<RemoteChange*> wanted;
    for (RemoteChange& c : changes) {
        if (!c.gone)
            wanted.push_back(&c);
    }
    // 1200 wanted cards go out as requests of 500, 500 and 200, and the progress line reads 500,
    // 1000 and 1200.
    constexpr size_t kBatch = 500;
    for (size_t from = 0; from < wanted.size(); from += kBatch) {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<C:addressbook-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                          "<D:prop><D:getetag/><C:address-data/></D:prop>";
        QHash<QString, RemoteChange*> byPath;
        for (size_t i = from; i < std::min(wanted.size(), from + kBatch); ++i) {
            // The request carries the encoded path, while byPath is keyed by the decoded one, the
            // form in which the parsed answer's paths are looked up.
            body += "<D:href>" + xmlEscaped(urlOfPath(wanted[i]->path).path(QUrl::FullyEncoded)) + "</D:href>";
            byPath.insert(wanted[i]->path, wanted[i]);
        }
        body += "</C:addressbook-multiget>";
        const DavAnswer a = m_client.request("REPORT", collectionUrl(), body, {"Depth: 1", kXmlType});
        if (a.status != 207)
            Refused(QStringLiteral("Kartlar okunamadı"), a);
        for (const DavEntry& e : ParseMultistatus(a.body, collectionUrl()).entries) {
            RemoteChange* c = byPath.value(e.path);
            if (!c)
                continue;
            // A card can be deleted between the listing and this request. It then goes the way of
            // a gone card, as does one that comes back without data.
            if (e.status == 404 || e.card.isEmpty()) {
                c->gone = true;
            } else {
                c->card = e.card;
                // The etag of this answer replaces the listing's, so that etag and card belong to
                // the same version.
                c->etag = e.etag;
            }
        }
        say(QStringLiteral("%1 kart okundu").arg(std::min(wanted.size(), from + kBatch)));
    }
}

// Needs m_states loaded, and must run before the remote changes are applied: takeRemote and
// takeRemoteGone look in m_localChanged to tell whether the directory changed the record too.
void BookRun::readLocal()
{
    LocalChanges local = ReadLocalChanges(m_db, m_table, m_peer, m_states);
    m_rows = std::move(local.rows);
    m_allRowsRead = local.allRows;
    m_localChanged = std::move(local.changed);
    m_newMark = local.mark;
}

// The record as the directory holds it, or nothing when it does not exist. Rows read one by one
// are added to m_rows; insertRecord, updateRecord and deleteRecord keep that map in step with the
// table.
std::optional<ContactFields> BookRun::row(qint64 kodu)
{
    const auto it = m_rows.find(kodu);
    if (it != m_rows.end())
        return it->second;
    if (m_allRowsRead)
        return std::nullopt;
    auto rs = m_db.select(QStringLiteral("select %1 from %2 where kodu = ?").arg(columnList(), m_table), {kodu});
    if (rs.atEnd())
        return std::nullopt;
    return m_rows[kodu] = rowFields(rs, 0);
}

void BookRun::loadCategories()
{
    for (auto rs = m_db.select(QStringLiteral("select kategori from %1").arg(CategoryTableOf(m_options.kind)));
         !rs.atEnd(); rs.next())
        m_categories << rs.textAt(0);
}

// Besides converting the card, this can write: a category the directory lacks is inserted at once,
// in a transaction left open for the caller's own writes.
bool BookRun::storedForm(const QByteArray& card, ContactFields* stored, QString* reason)
{
    const CardRecord read = RecordOfCard(card, m_options.kind);
    if (!read.ok) {
        *reason = read.error;
        return false;
    }
    QString newCategory;
    if (!StoredFormOfCard(read.fields, m_options.kind, m_categories, m_options.categoryForMissing, stored, reason,
                          &newCategory))
        return false;
    if (!newCategory.isEmpty()) {
        begin();
        m_db.execute(QStringLiteral("insert into %1 (kategori) values (?)").arg(CategoryTableOf(m_options.kind)),
                     {newCategory});
        m_categories << newCategory;
    }
    return true;
}

// The values are bound in the order of the fields, which must be the order of RecordColumnList.
// The new key is read on the same connection before anything else is inserted; otherwise it would
// be another row's.
qint64 BookRun::insertRecord(const ContactFields& fields)
{
    begin();
    QVariantList params;
    for (const QString& v : fields)
        params << v;
    m_db.execute(QStringLiteral("insert into %1 (%2) values (%3)")
                     .arg(m_table, columnList(),
                          QStringList(lists::kRecordFields, QStringLiteral("?")).join(QStringLiteral(", "))),
                 params);
    // The key this session's insert was given, whatever other desks insert meanwhile.
    const qint64 kodu
        = m_db.select(
                  m_db.isServer()
                      ? QStringLiteral("select currval(pg_get_serial_sequence('%1', 'kodu'))").arg(m_table.toLower())
                      : QStringLiteral("select last_insert_rowid()"))
              .int64At(0);
    // Kept so that row() finds the new record even when m_allRowsRead rules out a query.
    m_rows[kodu] = fields;
    ++m_report.received;
    return kodu;
}

// False when no row has this kodu, that is, when the record was deleted after it was read. The
// cached row and the count then stay as they were, and takeRemote goes on to delete the card.
bool BookRun::updateRecord(qint64 kodu, const ContactFields& fields)
{
    begin();
    QStringList sets;
    QVariantList params;
    for (int c = 0; c < lists::kRecordFields; ++c) {
        sets << store::RecordColumns().at(c) + QStringLiteral(" = ?");
        params << fields[c];
    }
    // The key comes last because its placeholder follows those of the columns.
    params << kodu;
    if (m_db.execute(QStringLiteral("update %1 set %2 where kodu = ?").arg(m_table, sets.join(QStringLiteral(", "))),
                     params)
        == 0)
        return false;
    m_rows[kodu] = fields;
    ++m_report.received;
    return true;
}

void BookRun::deleteRecord(qint64 kodu)
{
    begin();
    // Another desk may have deleted the row already, so only a row really removed here is counted.
    if (m_db.execute(QStringLiteral("delete from %1 where kodu = ?").arg(m_table), {kodu}) > 0)
        ++m_report.deletedHere;
    m_rows.erase(kodu);
}

// On false, etag and card are left untouched. Statuses other than 200, 404 and 410 go to Refused.
bool BookRun::fetch(const QString& path, QByteArray* etag, QByteArray* card)
{
    const DavAnswer a = m_client.request("GET", urlOfPath(path));
    if (a.status == 404 || a.status == 410)
        return false;
    if (a.status != 200)
        Refused(QStringLiteral("Kart okunamadı"), a);
    *etag = a.etag;
    *card = a.body;
    return true;
}

// Records the server's version of a card for the user without changing either side. A kodu of 0
// stands for a card that has no record. It ends with written(), so the open batch may be committed
// here.
void BookRun::keepConflict(qint64 kodu, const QString& path, const QByteArray& etag, const QByteArray& card,
                           const QString& reason)
{
    begin();
    AddConflict(m_db, {0, m_peer, kodu, path, etag, reason, card, {}});
    written();
}

// Tries three times at most. Success stores the new etag, the record's digest and the card sent,
// from which the next run tells what changed.
void BookRun::putRecord(qint64 kodu, const ContactFields& record, const QString& path, const QByteArray& etagIn,
                        const QByteArray& serverCardIn, const QString& uid)
{
    QByteArray etag = etagIn;
    QByteArray serverCard = serverCardIn;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Built afresh on each attempt from the card last read, so it matches the version named in
        // the condition below.
        const QByteArray card = CardOfRecord(record, m_options.kind, uid, serverCard);
        // With an etag the write holds only for that very version; without one, only if nothing is
        // at the path. Either way a card changed meanwhile is not overwritten unseen.
        const QByteArray condition = etag.isEmpty() ? QByteArray("If-None-Match: *") : "If-Match: " + etag;
        const DavAnswer a = m_client.request("PUT", urlOfPath(path), card, {kCardType, condition});
        if (a.status / 100 == 2) {
            ++m_report.sent;
            begin();
            remember({kodu, path, a.etag, RecordDigest(record), card});
            written();
            return;
        }
        // 412 means the condition failed. 404 is retried only if an etag was sent, since then the
        // card was removed meanwhile; for a card meant to be new it is a plain refusal.
        if (a.status != 412 && !(a.status == 404 && !etag.isEmpty()))
            Refused(QStringLiteral("Kart yazılamadı"), a);
        // The card changed (or went, or came) since it was read: read it as it is now.
        QByteArray nowEtag, nowCard;
        if (!fetch(path, &nowEtag, &nowCard)) {
            // The card is gone, so the next attempt creates it, still based on the last card
            // known.
            etag.clear();
            continue;
        }
        ContactFields phone;
        QString reason;
        const bool taken = storedForm(nowCard, &phone, &reason);
        // No conflict if the server's card already says what the record says, or if it is the
        // version the caller passed in and has dealt with. Given etag A, a 412 and then B with
        // other contents, B is kept as a conflict and the next attempt overwrites B.
        if (!(taken && phone == record) && !(nowEtag == etagIn && !etagIn.isEmpty())) {
            ++m_report.conflicts;
            keepConflict(kodu, path, nowEtag, nowCard,
                         QStringLiteral("Telefonda da değişti; rehberdeki kayıt geçerli sayıldı"));
        }
        etag = nowEtag;
        serverCard = nowCard;
        // The card exists but has no etag, so no condition can name this version; the loop ends in
        // the error below.
        if (etag.isEmpty())
            break;
    }
    throw SyncError(QStringLiteral("Kart yazılamadı: sunucu her denemede başka bir sürüm gösterdi (%1).").arg(path),
                    SyncError::Kind::Refused);
}

// Deletes the card and then forgets its state. A card already gone counts as done, though not in
// deletedThere. Without an etag the deletion is unconditional.
void BookRun::deleteCard(qint64 kodu, const QString& path, const QByteArray& etagIn)
{
    QByteArray etag = etagIn;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QList<QByteArray> headers;
        if (!etag.isEmpty())
            headers << "If-Match: " + etag;
        const DavAnswer a = m_client.request("DELETE", urlOfPath(path), {}, headers);
        if (a.status / 100 == 2 || a.status == 404 || a.status == 410) {
            if (a.status / 100 == 2)
                ++m_report.deletedThere;
            begin();
            forget(kodu);
            written();
            return;
        }
        if (a.status != 412)
            Refused(QStringLiteral("Kart silinemedi"), a);
        QByteArray nowEtag, nowCard;
        if (!fetch(path, &nowEtag, &nowCard))
            continue;
        // Deleted here, changed there: the deletion stands and the telephone's version is kept.
        ++m_report.conflicts;
        keepConflict(kodu, path, nowEtag, nowCard, QStringLiteral("Rehberde silindi, telefonda değişti"));
        // The next attempt deletes the version just kept as a conflict, not the one first known.
        etag = nowEtag;
    }
    throw SyncError(QStringLiteral("Kart silinemedi: sunucu her denemede başka bir sürüm gösterdi (%1).").arg(path),
                    SyncError::Kind::Refused);
}

// Settles one new or changed card. Without a record it becomes one, or is listed as refused. If
// the directory left the record alone, the card's contents are taken over. If the directory
// changed or deleted it too, the directory's side wins and the card is listed as a conflict,
// unless both sides agree.
void BookRun::takeRemote(RemoteChange& change)
{
    ContactFields phone;
    QString reason;
    const auto known = m_byPath.find(change.path);
    qint64 kodu = known != m_byPath.end() ? known.value() : 0;
    if (!kodu) {
        // A card this program wrote once, whose memory is lost: it is its record's again.
        const qint64 owner = KoduOfUid(m_options.kind, UidOfCard(change.card));
        // The record must exist and have no state. If it has one, it already has its own card at
        // another path, and this card is treated as a new one.
        if (owner && m_states.find(owner) == m_states.end() && row(owner))
            kodu = owner;
    }
    const bool taken = storedForm(change.card, &phone, &reason);
    if (!kodu) {
        if (!taken) {
            // A refused card gets no state, so a full listing brings it up again. It is listed and
            // counted once per etag; an edit on the telephone gives it a new etag and a new
            // judgement.
            if (!HasConflict(m_db, m_peer, change.path, change.etag)) {
                ++m_report.refused;
                keepConflict(0, change.path, change.etag, change.card, reason);
            }
            return;
        }
        const qint64 made = insertRecord(phone);
        remember({made, change.path, change.etag, RecordDigest(phone), change.card});
        written();
        return;
    }
    const auto current = row(kodu);
    // A record reclaimed by its UID has no state, so nothing tells which side changed; it is
    // treated as changed here.
    if (m_localChanged.count(kodu) || m_states.find(kodu) == m_states.end()) {
        m_localChanged.erase(kodu);
        if (!current) {
            // Deleted here, changed there: the deletion stands and the telephone's version is kept.
            ++m_report.conflicts;
            keepConflict(kodu, change.path, change.etag, change.card,
                         QStringLiteral("Rehberde silindi, telefonda değişti"));
            deleteCard(kodu, change.path, change.etag);
            return;
        }
        if (taken && phone == *current) {
            // Both sides made the same change.
            begin();
            remember({kodu, change.path, change.etag, RecordDigest(*current), change.card});
            written();
            return;
        }
        // For a reclaimed record there is no earlier state to show that both sides changed, so its
        // card is overwritten without being listed here.
        if (m_states.find(kodu) != m_states.end()) {
            ++m_report.conflicts;
            keepConflict(kodu, change.path, change.etag, change.card,
                         QStringLiteral("Telefonda da değişti; rehberdeki kayıt geçerli sayıldı"));
        }
        // Passing this card's etag lets the write replace the version just judged, and keeps
        // putRecord from listing that version a second time.
        putRecord(kodu, *current, change.path, change.etag, change.card, RecordUid(m_options.kind, kodu));
        return;
    }
    if (!taken) {
        // The directory cannot take the telephone's edit: its record goes back to the server,
        // the edit is listed with the reason.
        ++m_report.refused;
        keepConflict(kodu, change.path, change.etag, change.card, reason);
        if (current)
            putRecord(kodu, *current, change.path, change.etag, change.card, RecordUid(m_options.kind, kodu));
        else
            deleteCard(kodu, change.path, change.etag);
        return;
    }
    // Equal contents need no update, but the state is still remembered, because the etag and the
    // card are new. If updateRecord finds no row, control falls through to the deletion below.
    if (current && (phone == *current || updateRecord(kodu, phone))) {
        begin();
        remember({kodu, change.path, change.etag, RecordDigest(phone), change.card});
        written();
        return;
    }
    // The record went since it was read: its deletion is the directory's change.
    deleteCard(kodu, change.path, change.etag);
}

// Settles a card missing from the server: its record is deleted too, unless it was changed here.
// An unknown path has no record to settle.
void BookRun::takeRemoteGone(const RemoteChange& change)
{
    const auto known = m_byPath.find(change.path);
    if (known == m_byPath.end())
        return;
    const qint64 kodu = known.value();
    // A copy, because putRecord replaces the entry in m_states while it works.
    const RecordState state = m_states[kodu];
    const auto current = row(kodu);
    if (m_localChanged.count(kodu) && current) {
        // Changed here, deleted there: the directory's record goes back.
        m_localChanged.erase(kodu);
        // The empty etag makes putRecord create the card anew, based on the card remembered from
        // before.
        putRecord(kodu, *current, change.path, {}, state.card, RecordUid(m_options.kind, kodu));
        return;
    }
    m_localChanged.erase(kodu);
    // When the record was deleted here as well, only its state is left to forget.
    if (current)
        deleteRecord(kodu);
    begin();
    forget(kodu);
    written();
}

// Sends one change of the directory: a record without a state becomes a new card, one with a state
// overwrites its card, and a deleted one has its card deleted. With neither record nor state there
// is nothing to do.
void BookRun::sendLocal(qint64 kodu)
{
    const auto current = row(kodu);
    const auto st = m_states.find(kodu);
    if (current && st == m_states.end()) {
        const QString uid = RecordUid(m_options.kind, kodu);
        // The file name comes from the UID: /dav/book/ gives /dav/book/, the UID and .vcf. With no
        // etag passed, a card already at that path is not overwritten blindly.
        putRecord(kodu, *current, collectionUrl().path(QUrl::FullyDecoded) + uid + QStringLiteral(".vcf"), {}, {}, uid);
    } else if (current) {
        const RecordState s = st->second;
        putRecord(kodu, *current, s.where, s.etag, s.card, RecordUid(m_options.kind, kodu));
    } else if (st != m_states.end()) {
        // Copied because forget erases the entry while deleteCard still holds references to its
        // arguments.
        const RecordState s = st->second;
        deleteCard(kodu, s.where, s.etag);
    }
}

BookReport BookRun::run()
{
    EnsureSyncTables(m_db);
    // User name and password are left out, so that a new password is not taken for another address
    // book.
    const QString address = m_options.url.toString(QUrl::RemoveUserInfo);
    if (StoredValue(m_db, m_peer + QStringLiteral("/url")) != address) {
        // Another address book: what was remembered of the last one means nothing here.
        store::Transaction tx(m_db);
        DropPeer(m_db, m_peer);
        StoreValue(m_db, m_peer + QStringLiteral("/url"), address);
        tx.commit();
    }
    // Loaded after any change of address has dropped the old states, and before remoteChanges,
    // which compares etags through both maps.
    m_states = LoadRecordStates(m_db, m_peer);
    for (const auto& [kodu, s] : m_states)
        m_byPath.insert(s.where, kodu);
    // ensureCollection stands first because && would otherwise skip it, and with it the making of
    // the book, when sync tokens are switched off.
    const bool tokens = ensureCollection() && m_options.useSyncToken;
    QString newToken;
    std::vector<RemoteChange> remote = remoteChanges(tokens, &newToken);
    fetchCards(remote);
    readLocal();
    loadCategories();
    say(QStringLiteral("Sunucuda %1, rehberde %2 değişiklik").arg(remote.size()).arg(m_localChanged.size()));
    try {
        for (RemoteChange& change : remote) {
            if (change.gone)
                takeRemoteGone(change);
            else
                takeRemote(change);
        }
        commit();
        int done = 0;
        // What the first pass left unsettled; records it dealt with are no longer in the set.
        const std::vector<qint64> local(m_localChanged.begin(), m_localChanged.end());
        for (qint64 kodu : local) {
            sendLocal(kodu);
            if (++done % 500 == 0)
                say(QStringLiteral("%1 / %2 kart gönderildi").arg(done).arg(local.size()));
        }
        begin();
        // The token dates from before this run's own writes, so the next report may name them; the
        // etag test in remoteChanges drops them. Token and mark are stored in one transaction
        // after all the work, so a failed run keeps the old ones.
        if (tokens && !newToken.isEmpty())
            StoreValue(m_db, m_peer + QStringLiteral("/token"), newToken);
        StoreValue(m_db, m_peer + QStringLiteral("/mark"), m_newMark);
        commit();
    } catch (...) {
        // What reached either side is remembered; the rest is found again next time.
        try {
            commit();
        } catch (const store::DbError& e) {
            // A failing commit is logged and not thrown, so that the caller gets the error that
            // stopped the run.
            qCWarning(lcSync) << "could not note the work done:" << e.text();
        }
        throw;
    }
    return m_report;
}

} // namespace

BookReport SyncAddressBook(DavClient& client, store::Connection& db, const BookOptions& options,
                           const std::function<void(const QString&)>& progress)
{
    // A fresh BookRun for each call: its maps, counts and transaction belong to one run.
    return BookRun(client, db, options, progress).run();
}

// Tests the connection without changing anything on the server. A missing address book still
// counts as success, because the first sync creates it. A SyncError becomes the text and false;
// other exceptions pass through.
bool ProbeAddressBook(DavClient& client, const QUrl& url, QString* text)
{
    static const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                   "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:sync-token/>"
                                   "</D:prop></D:propfind>";
    try {
        bool notFound = false;
        const Multistatus ms = client.propfind(url, 0, body, &notFound);
        if (notFound) {
            *text = QStringLiteral("Sunucuya bağlanıldı; adres defteri henüz yok, ilk eşitlemede oluşturulacak.");
            return true;
        }
        const bool book = !ms.entries.empty() && ms.entries.front().addressBook;
        *text = book ? QStringLiteral("Bağlantı tamam: adres defteri bulundu.")
                     : QStringLiteral("Bağlanıldı, ama bu adres bir adres defteri değil.");
        return book;
    } catch (const SyncError& e) {
        *text = e.text();
        return false;
    }
}

} // namespace esitle
