/*
 * Publishes the directory one way into an LDAP tree, one entry per record, and remembers in the
 * database what was written. PublishToLdap connects, makes sure of the base entry, then handles
 * companies and persons in turn: the changed records come from ReadLocalChanges, EntryOfRecord
 * turns each into attributes, and Ldap adds, replaces or deletes the entry. The record's state is
 * saved only after the server took the write, and the change mark only after a kind's whole list
 * went through. A run that breaks off therefore leaves the old mark along with the states of what
 * it did write. Server failures leave Ldap as SyncError, thrown by the constructor or by fail.
 */
#include "sync/ldappublish.h"

#include "store/connection.h"
#include "store/numberkey.h"
#include "sync/carddav.h"
#include "sync/cards.h"
#include "sync/localchanges.h"
#include "sync/synclog.h"
#include "sync/syncstate.h"
#include "sync/webdav.h"

#include <ldap.h>

#include <memory>

namespace esitle {

using namespace lists::column;

QString LdapReport::summary() const
{
    return QStringLiteral("LDAP: %1 kayıt eklendi, %2 kayıt yenilendi, %3 kayıt kaldırıldı%4")
        .arg(added)
        .arg(replaced)
        .arg(removed)
        .arg(baseMade ? QStringLiteral(" (kök kayıt oluşturuldu)") : QString());
}

// A field may hold several numbers. The key 2125550102 becomes 02125550102, 442055501234 becomes
// 00442055501234, and 4441234 stays as it is. Forms that come out alike are given once.
QStringList NationalForms(const QString& field)
{
    QStringList out;
    for (const QString& key : store::NumberKeys(field)) {
        QString form;
        if (key.size() == 10)
            form = u'0' + key;
        else if (key.size() > 10)
            form = QStringLiteral("00") + key; // a number abroad: the international prefix
        else
            form = key; // a local or 444 number is dialled as it is
        if (!out.contains(form))
            out << form;
    }
    return out;
}

// The name is built from the record's key, not from its texts, so renaming a record changes
// attributes and never moves the entry. Key 42 of Companies under "ou=rehber,dc=example" is
// "uid=dalora-firma-42,ou=rehber,dc=example". RecordUid yields only letters, dashes and digits, so
// it needs no DN escaping.
QString EntryDn(lists::DirectoryKind kind, qint64 kodu, const QString& base)
{
    return QStringLiteral("uid=%1,%2").arg(RecordUid(kind, kodu), base);
}

namespace {

// The characters the telephone number syntax takes (a printable string).
bool printable(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || QStringView(u" '()+,-./:?").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// The mail attribute takes ASCII only; a value outside it would make the server refuse the whole
// entry. Empty text passes here and is dropped later by put in EntryOfRecord.
bool ascii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// The server tells telephone numbers apart without their blanks and dashes: two values
// equal that way are one value.
QString numberMatchKey(QString number)
{
    number.remove(u' ');
    number.remove(u'-');
    return number;
}

// Each number as stored (where the syntax takes it) and in its national forms.
QStringList numbers(const lists::ContactFields& f, std::initializer_list<int> fields)
{
    QStringList out;
    QStringList keys;
    // The server refuses an attribute that holds the same value twice, so the first spelling wins.
    // "0212 555 01 02" and its form 02125550102 share one key and go out once; "(0212) 555 01 02"
    // keeps its brackets in the key, so both spellings go out.
    auto add = [&](const QString& value) {
        const QString key = numberMatchKey(value);
        if (!keys.contains(key)) {
            keys << key;
            out << value;
        }
    };
    for (int c : fields) {
        const QString stored = f[c].simplified();
        if (stored.isEmpty())
            continue;
        // A stored text with, say, a Turkish letter in it is left out, but the numbers found in it
        // are still published in their national forms.
        if (printable(stored))
            add(stored);
        for (const QString& form : NationalForms(stored))
            add(form);
    }
    return out;
}

// Owns one bound connection for its lifetime. The requests return LDAP result codes for the caller
// to judge, except exists, which throws for anything but found or not found. Not copyable, because
// two owners would unbind the same handle twice.
class Ldap {
public:
    explicit Ldap(const LdapOptions& o)
    {
        // This only reads the address; no connection is opened yet, so a server that is down first
        // shows at the bind below.
        int rc = ldap_initialize(&m_ld, o.url.toUtf8().constData());
        if (rc != LDAP_SUCCESS || !m_ld)
            throw SyncError(QStringLiteral("LDAP sunucusunun adresi okunamadı: %1").arg(o.url),
                            SyncError::Kind::Refused);
        const int version = LDAP_VERSION3;
        ldap_set_option(m_ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        // Up to 15 seconds to reach the server and 60 for the answer to a request, so a silent
        // server ends the run with an error instead of holding it forever.
        timeval timeout {15, 0};
        ldap_set_option(m_ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
        timeval answer {60, 0};
        ldap_set_option(m_ld, LDAP_OPT_TIMEOUT, &answer);
        // A referral comes back as a result code and ends in fail as Refused; the library does not
        // go on to another server by itself.
        ldap_set_option(m_ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        const int demand = LDAP_OPT_X_TLS_DEMAND;
        ldap_set_option(m_ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        if (!o.caFile.isEmpty()) {
            ldap_set_option(m_ld, LDAP_OPT_X_TLS_CACERTFILE, o.caFile.toUtf8().constData());
            const int newContext = 0;
            // TLS options set on a handle take effect when its context is built, so this has to
            // come after the certificate options. 0 asks for a client's context.
            ldap_set_option(m_ld, LDAP_OPT_X_TLS_NEWCTX, &newContext);
        }
        QByteArray password = o.password.toUtf8();
        berval cred {ber_len_t(password.size()), password.data()};
        const QByteArray who = o.bindDn.toUtf8();
        // An empty bind name is passed as null, which together with an empty password is an
        // anonymous bind.
        rc = ldap_sasl_bind_s(m_ld, who.isEmpty() ? nullptr : who.constData(), LDAP_SASL_SIMPLE, &cred, nullptr,
                              nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            // A constructor that throws runs no destructor: the handle goes here.
            ldap_unbind_ext_s(m_ld, nullptr, nullptr);
            m_ld = nullptr;
            fail(QStringLiteral("LDAP sunucusuna bağlanılamadı"), rc);
        }
    }
    ~Ldap()
    {
        if (m_ld)
            ldap_unbind_ext_s(m_ld, nullptr, nullptr);
    }
    Ldap(const Ldap&) = delete;
    Ldap& operator=(const Ldap&) = delete;

    // Sorts result codes into the three kinds callers tell apart. Missing rights count as Login
    // like a wrong password, also when they show only at a write. It does not touch the handle, so
    // the constructor may call it after letting the handle go.
    [[noreturn]] void fail(const QString& what, int rc)
    {
        const QString why = QString::fromUtf8(ldap_err2string(rc));
        qCWarning(lcSync) << "ldap:" << what << rc << why;
        const SyncError::Kind kind
            = rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT ? SyncError::Kind::Unreachable
              : rc == LDAP_INVALID_CREDENTIALS || rc == LDAP_INSUFFICIENT_ACCESS       ? SyncError::Kind::Login
                                                                                       : SyncError::Kind::Refused;
        if (kind == SyncError::Kind::Login)
            throw SyncError(QStringLiteral("%1: bağlanma adı ya da parola kabul edilmedi (%2).").arg(what, why), kind);
        throw SyncError(QStringLiteral("%1: %2").arg(what, why), kind);
    }

    // Adds the entry, or replaces its attributes when it is there already. True when added.
    int write(const QString& dn, const LdapAttributes& attributes, bool replace)
    {
        // replace is only the caller's belief about the server, taken from the saved states. When
        // an entry was written but its state was lost, the add finds it there and turns into a
        // modify; when someone deleted a known entry, the modify turns into an add. Each turn
        // happens once, and the code returned is that of the last request.
        const int rc = replace ? modify(dn, attributes) : add(dn, attributes);
        if (rc == LDAP_SUCCESS)
            return rc;
        if (!replace && rc == LDAP_ALREADY_EXISTS)
            return modify(dn, attributes);
        if (replace && rc == LDAP_NO_SUCH_OBJECT)
            return add(dn, attributes);
        return rc;
    }
    int add(const QString& dn, const LdapAttributes& attributes) { return change(dn, attributes, LDAP_MOD_ADD); }
    int modify(const QString& dn, const LdapAttributes& attributes)
    {
        // Every attribute an entry may have is replaced, so one the record lost goes.
        LdapAttributes all = attributes;
        // The optional attributes EntryOfRecord can put. One it gains must be named here too, or a
        // value cleared in the record would stay on the server. A record that lost its fax has no
        // facsimileTelephoneNumber in attributes, so it is added with no values, and a replace
        // without values deletes the attribute, without error when there was none. objectClass, cn
        // and sn are absent from the list because every entry has them.
        for (const char* name : {"o", "telephoneNumber", "mobile", "homePhone", "facsimileTelephoneNumber", "mail",
                                 "givenName", "l", "postalCode", "street"}) {
            bool present = false;
            for (const auto& [n, v] : attributes)
                present = present || n == name;
            if (!present)
                all.push_back({name, {}});
        }
        return change(dn, all, LDAP_MOD_REPLACE);
    }
    int remove(const QString& dn)
    {
        const int rc = ldap_delete_ext_s(m_ld, dn.toUtf8().constData(), nullptr, nullptr);
        // An entry already gone is what the caller wanted, so a deletion repeated after a broken
        // run succeeds.
        return rc == LDAP_NO_SUCH_OBJECT ? LDAP_SUCCESS : rc;
    }
    bool exists(const QString& dn)
    {
        LDAPMessage* result = nullptr;
        // Asks for no attributes, since only the entry's presence matters. The array is writable
        // because the library takes char pointers.
        char noAttributes[] = LDAP_NO_ATTRS;
        char* attrs[] = {noAttributes, nullptr};
        const int rc = ldap_search_ext_s(m_ld, dn.toUtf8().constData(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0,
                                         nullptr, nullptr, nullptr, 1, &result);
        // A result may come with an error code too, so it is freed before the code is looked at.
        if (result)
            ldap_msgfree(result);
        if (rc == LDAP_NO_SUCH_OBJECT)
            return false;
        if (rc != LDAP_SUCCESS)
            fail(QStringLiteral("Kök kayıt okunamadı"), rc);
        return true;
    }

private:
    // Builds the library's null-ended pointer arrays from the Qt texts. The LDAPMod structures
    // point into bytes, values, pointers and names, so these must outlive the call.
    int change(const QString& dn, const LdapAttributes& attributes, int op)
    {
        std::vector<std::vector<QByteArray>> bytes(attributes.size());
        std::vector<std::vector<berval>> values(attributes.size());
        std::vector<std::vector<berval*>> pointers(attributes.size());
        std::vector<QByteArray> names(attributes.size());
        std::vector<LDAPMod> mods(attributes.size());
        std::vector<LDAPMod*> modPointers;
        // The outer vectors have their full size from the start, and each inner one is filled
        // before the next takes addresses from it. Merging these loops would leave pointers into
        // storage that a growing vector has moved.
        for (size_t i = 0; i < attributes.size(); ++i) {
            names[i] = attributes[i].first;
            for (const QString& v : attributes[i].second)
                bytes[i].push_back(v.toUtf8());
            for (QByteArray& b : bytes[i])
                values[i].push_back({ber_len_t(b.size()), b.data()});
            for (berval& v : values[i])
                pointers[i].push_back(&v);
            // With no values this null is the whole list, which is how modify asks for an
            // attribute's removal.
            pointers[i].push_back(nullptr);
            mods[i].mod_op = op | LDAP_MOD_BVALUES;
            mods[i].mod_type = names[i].data();
            mods[i].mod_bvalues = pointers[i].data();
            modPointers.push_back(&mods[i]);
        }
        modPointers.push_back(nullptr);
        const QByteArray name = dn.toUtf8();
        return op == LDAP_MOD_ADD ? ldap_add_ext_s(m_ld, name.constData(), modPointers.data(), nullptr, nullptr)
                                  : ldap_modify_ext_s(m_ld, name.constData(), modPointers.data(), nullptr, nullptr);
    }

    LDAP* m_ld = nullptr;
};

// Companies and persons keep separate states: each has its own address, record states and mark
// under this name.
QString ldapPeer(lists::DirectoryKind kind) { return QStringLiteral("ldap/") + TableOf(kind); }

void makeBase(Ldap& ldap, const QString& base, LdapReport& report)
{
    if (ldap.exists(base))
        return;
    // An organizational unit is made where the base names one; anything else is the
    // server administrator's to make.
    const QString rdn = base.section(u',', 0, 0).trimmed();
    if (!rdn.startsWith(QLatin1String("ou="), Qt::CaseInsensitive))
        throw SyncError(QStringLiteral("LDAP kök kaydı %1 yok; sunucuda oluşturulmalı.").arg(base),
                        SyncError::Kind::Refused);
    const int rc = ldap.add(
        base, {{"objectClass", {QStringLiteral("top"), QStringLiteral("organizationalUnit")}}, {"ou", {rdn.mid(3)}}});
    if (rc != LDAP_SUCCESS)
        ldap.fail(QStringLiteral("LDAP kök kaydı oluşturulamadı"), rc);
    report.baseMade = true;
}

} // namespace

// Keeps objectClass, cn and sn as the first three attributes and leaves out the ones without
// values, which Ldap::modify then clears on an existing entry.
LdapAttributes EntryOfRecord(const lists::ContactFields& f, lists::DirectoryKind kind)
{
    LdapAttributes out;
    // LDAP refuses empty and repeated values, so both are dropped, and an attribute left with none
    // is not put at all.
    auto put = [&out](const char* name, const QStringList& values) {
        QStringList kept;
        for (const QString& v : values) {
            if (!v.trimmed().isEmpty() && !kept.contains(v.trimmed()))
                kept << v.trimmed();
        }
        if (!kept.isEmpty())
            out.push_back({name, kept});
    };
    out.push_back({"objectClass",
                   {QStringLiteral("top"), QStringLiteral("person"), QStringLiteral("organizationalPerson"),
                    QStringLiteral("inetOrgPerson")}});
    QString cn, sn;
    if (kind == lists::DirectoryKind::Companies) {
        cn = f[FirmaAdi].simplified();
        if (cn.isEmpty())
            cn = f[Ilgili1].simplified();
        sn = cn;
        put("o", {f[FirmaAdi].simplified()});
        put("telephoneNumber", numbers(f, {Is1, Is2}));
        put("mobile", numbers(f, {Cep1, Cep2}));
    } else {
        // A person's record uses the same columns with other meanings: FirmaAdi is the given name,
        // Ilgili1 the surname, Is1 the mobile, Is2 the home number, and Ilgili2 and Cep2 the other
        // telephones. simplified also removes the blank left over when one half of the name is
        // empty.
        cn = (f[FirmaAdi] + u' ' + f[Ilgili1]).simplified();
        sn = f[Ilgili1].simplified();
        if (sn.isEmpty())
            sn = cn;
        put("givenName", {f[FirmaAdi].simplified()});
        put("telephoneNumber", numbers(f, {Ilgili2, Cep2}));
        put("homePhone", numbers(f, {Is2}));
        put("mobile", numbers(f, {Is1}));
    }
    // cn and sn are required: a record without any name is shown by its first number.
    if (cn.isEmpty()) {
        // An empty cn means that no o or givenName was put, so besides objectClass only telephone
        // lists can be here, none of them empty. Fax and mail come later: a record with nothing
        // but those is shown as "-".
        for (const auto& [n, v] : out) {
            if (n != "objectClass" && cn.isEmpty())
                cn = v.first();
        }
        if (cn.isEmpty())
            cn = QStringLiteral("-");
        sn = cn;
    }
    // The positions count on objectClass having been pushed first.
    out.insert(out.begin() + 1, {"cn", {cn}});
    out.insert(out.begin() + 2, {"sn", {sn}});
    put("facsimileTelephoneNumber", numbers(f, {Faks1, Faks2}));
    if (ascii(f[Email].trimmed()))
        put("mail", {f[Email]});
    put("l", {f[Sehir].simplified()});
    put("postalCode", {f[PostaKodu].simplified()});
    put("street", {f[AcikAdres].simplified()});
    return out;
}

LdapReport PublishToLdap(store::Connection& db, const LdapOptions& options,
                         const std::function<void(const QString&)>& progress)
{
    LdapReport report;
    EnsureSyncTables(db);
    // Connecting and checking the base come before any saved state is touched, so a refused login
    // drops nothing.
    Ldap ldap(options);
    makeBase(ldap, options.base, report);
    const QString address = options.url + u' ' + options.base;
    for (const lists::DirectoryKind kind : {lists::DirectoryKind::Companies, lists::DirectoryKind::Persons}) {
        const QString peer = ldapPeer(kind);
        // States describe one server and one base. When either changes they no longer say what is
        // there, so they are dropped in the same transaction that stores the new address.
        if (StoredValue(db, peer + QStringLiteral("/url")) != address) {
            store::Transaction tx(db);
            DropPeer(db, peer);
            StoreValue(db, peer + QStringLiteral("/url"), address);
            tx.commit();
        }
        std::unordered_map<qint64, RecordState> states = LoadRecordStates(db, peer);
        LocalChanges local = ReadLocalChanges(db, TableOf(kind), peer, states);
        if (progress)
            progress(QStringLiteral("LDAP: %1 değişiklik").arg(local.changed.size()));
        // Opened at the first change that needs it and committed every 500 records: 1200 changes
        // are committed after 500 and 1000, and the last 200 together with the mark. An empty
        // pointer means nothing is waiting.
        std::unique_ptr<store::Transaction> tx;
        int pending = 0;
        auto noted = [&] {
            if (++pending >= 500) {
                tx->commit();
                tx.reset();
                pending = 0;
            }
        };
        try {
            for (qint64 kodu : local.changed) {
                const QString dn = EntryDn(kind, kodu, options.base);
                const auto row = local.rows.find(kodu);
                const bool known = states.count(kodu) > 0;
                if (!tx)
                    tx = std::make_unique<store::Transaction>(db);
                // A changed key without a row is a record that was deleted, so its entry goes and
                // its state with it.
                if (row == local.rows.end()) {
                    const int rc = ldap.remove(dn);
                    if (rc != LDAP_SUCCESS)
                        ldap.fail(QStringLiteral("LDAP kaydı silinemedi"), rc);
                    ++report.removed;
                    DropRecordState(db, peer, kodu);
                } else {
                    const int rc = ldap.write(dn, EntryOfRecord(row->second, kind), known);
                    if (rc != LDAP_SUCCESS)
                        ldap.fail(QStringLiteral("LDAP kaydı yazılamadı (%1)").arg(dn), rc);
                    // Counted by what the saved state said, not by which request write ended with.
                    ++(known ? report.replaced : report.added);
                    SaveRecordState(db, peer, {kodu, dn, {}, RecordDigest(row->second), {}});
                }
                noted();
            }
            // After a full batch, or with no changes at all, no transaction is open, but the mark
            // still needs one.
            if (!tx)
                tx = std::make_unique<store::Transaction>(db);
            StoreValue(db, peer + QStringLiteral("/mark"), local.mark);
            tx->commit();
            tx.reset();
        } catch (...) {
            // The entries noted so far are already on the server, so their states are kept even
            // though the run failed. The failing record is not among them, because its state is
            // saved after its write. A commit that fails here is only logged, so the caller gets
            // the first error.
            if (tx) {
                try {
                    tx->commit();
                } catch (const store::DbError& e) {
                    qCWarning(lcSync) << "could not note the entries written:" << e.text();
                }
            }
            throw;
        }
    }
    return report;
}

// Binds and looks for the base entry without writing to the server or the database. A missing base
// still gives true; only a SyncError gives false, with its text.
bool ProbeLdap(const LdapOptions& options, QString* text)
{
    try {
        Ldap ldap(options);
        *text = ldap.exists(options.base)
                    ? QStringLiteral("Bağlantı tamam: kök kayıt bulundu.")
                    : QStringLiteral("Bağlanıldı; kök kayıt henüz yok, ilk yayında oluşturulacak.");
        return true;
    } catch (const SyncError& e) {
        *text = e.text();
        return false;
    }
}

} // namespace esitle
