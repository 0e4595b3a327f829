/*
 * Creates the two local SQLite data files when they are missing, and checks or upgrades them when
 * they exist. EnsureDataFiles drives it: an existing file is first checked for its tables, and the
 * directory file then gains the columns and number keys it lacks; a missing file is built under a
 * temporary name and renamed into place. Failures travel as exceptions, so an error with the
 * directory file stops the work before the password file is looked at.
 */
#include "store/schema.h"

#include "store/appfolder.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/password.h"
#include "store/settings.h"

#include <QFile>
#include <QFileInfo>

namespace store {
namespace {

// Companies and people share this one shape. AUTOINCREMENT keeps SQLite from giving a deleted
// row's key to a new one, and the defaults make a column left out of an insert read as empty text,
// not null. The name goes into the SQL unquoted, so it must be a plain identifier.
QString recordTable(const QString& name)
{
    QString sql = QStringLiteral("CREATE TABLE %1 (kodu INTEGER PRIMARY KEY AUTOINCREMENT").arg(name);
    for (const QString& c : RecordColumns())
        sql += QStringLiteral(", %1 TEXT NOT NULL DEFAULT ''").arg(c);
    return sql + QStringLiteral(");\n");
}

// The whole script for a fresh directory file, put together on first use. ARAMALAR already has
// numara and cevapsiz here; upgradeFirmalar adds the same two to older files, so their definitions
// must stay alike in both places.
const QString& firmalarSchema()
{
    static const QString sql = recordTable(QStringLiteral("KAYITLAR")) + recordTable(QStringLiteral("KISILER"))
        + QStringLiteral(
              "CREATE TABLE KATEGORI (kodu INTEGER PRIMARY KEY AUTOINCREMENT, kategori TEXT NOT NULL DEFAULT '');\n"
              "CREATE TABLE KKATEGORI (kodu INTEGER PRIMARY KEY AUTOINCREMENT, kategori TEXT NOT NULL DEFAULT '');\n"
              "CREATE TABLE ARAMALAR (firma_adi TEXT, cep1 TEXT, is1 TEXT, is2 TEXT, cep2 TEXT, faks1 TEXT,"
              " faks2 TEXT, tarih TEXT, numara TEXT NOT NULL DEFAULT '', cevapsiz INTEGER NOT NULL DEFAULT 0);\n"
              "CREATE TABLE MAIL_AYAR (smtp TEXT, kadi TEXT, sifre TEXT);\n"
              "INSERT INTO MAIL_AYAR (smtp, kadi, sifre) VALUES ('', '', '');\n")
        + NumberKeySchema();
    return sql;
}

// Builds the file beside its final name and moves it in whole, so a failure leaves nothing.
template <typename Fill>
void createAtomically(const QString& path, Fill fill)
{
    const QString temp = path + QStringLiteral(".yeni");
    // A run that was cut short may have left its half-built file behind; building on it would fail
    // at tables that already exist.
    QFile::remove(temp);
    try {
        // The connection lives only inside this block, so it is gone before the file is renamed,
        // or removed in the handler.
        Connection db = Connection::atPath(temp, true);
        fill(db);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::rename does not overwrite: if a file has appeared at the final path meanwhile, it
    // stays and the new one is discarded.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("VERİTABANI DOSYASI OLUŞTURULAMADI: %1").arg(path));
    }
}

void checkExisting(const QString& path, const QStringList& tables)
{
    QFileInfo info(path);
    if (!info.isReadable())
        throw DbError(QStringLiteral("VERİTABANI DOSYASI OKUNAMIYOR: %1").arg(path));
    try {
        // SQLite reads nothing from a file until the first query, so a file that is no database
        // shows itself at the select below, not necessarily on opening.
        Connection db = Connection::atPath(path);
        QStringList present;
        for (auto rs = db.select(QStringLiteral("select name from sqlite_master where type = 'table'")); !rs.atEnd();
             rs.next())
            present << rs.textAt(0).toUpper();
        // Both sides are upper-cased, so "parola" finds a table stored as PAROLA. Only table names
        // are compared, not their columns.
        for (const QString& t : tables) {
            if (!present.contains(t.toUpper()))
                throw DbError(QStringLiteral("VERİTABANI DOSYASINDA %1 TABLOSU YOK: %2\nDosya değiştirilmedi.")
                                  .arg(t, path));
        }
    } catch (const DbError& e) {
        // The missing-table error thrown above is told from other database errors by its wording:
        // change that message and this test must change too, or it gets wrapped as an unreadable
        // file.
        if (e.text().contains(QStringLiteral("TABLOSU YOK")))
            throw;
        throw DbError(QStringLiteral("%1 OKUNABİLİR BİR VERİTABANI DEĞİL.\nDosya değiştirilmedi.\n\n%2")
                          .arg(path, e.text()));
    }
}

// What later versions added to a file: the call's number and its missed mark in the call
// log, and the number key table (built once from the companies).
void upgradeFirmalar(const QString& path)
{
    Connection db = Connection::atPath(path);
    QStringList columns;
    for (auto rs = db.select(QStringLiteral("select name from pragma_table_info('ARAMALAR')")); !rs.atEnd(); rs.next())
        columns << rs.textAt(0).toLower();
    // Each column is added only when absent, so running this at every start is harmless. SQLite
    // accepts a new NOT NULL column only with a default, which the existing rows then show.
    if (!columns.contains(QStringLiteral("numara")))
        db.executeScript(QStringLiteral("ALTER TABLE ARAMALAR ADD COLUMN numara TEXT NOT NULL DEFAULT ''"));
    if (!columns.contains(QStringLiteral("cevapsiz")))
        db.executeScript(QStringLiteral("ALTER TABLE ARAMALAR ADD COLUMN cevapsiz INTEGER NOT NULL DEFAULT 0"));
    EnsureNumberKeys(db);
}

} // namespace

// The order here is the record order, and the count must match kRecordColumnCount. A column added
// to this list reaches new files only; existing ones would need a step of their own in
// upgradeFirmalar.
const QStringList& RecordColumns()
{
    static const QStringList columns = {
        QStringLiteral("kategori"), QStringLiteral("firma_adi"), QStringLiteral("ilgili1"),
        QStringLiteral("cep1"),     QStringLiteral("is1"),       QStringLiteral("is2"),
        QStringLiteral("ilgili2"),  QStringLiteral("cep2"),      QStringLiteral("faks1"),
        QStringLiteral("faks2"),    QStringLiteral("ulke"),      QStringLiteral("sehir"),
        QStringLiteral("ilce"),     QStringLiteral("postakodu"), QStringLiteral("email"),
        QStringLiteral("web"),      QStringLiteral("acikadres")};
    return columns;
}

void CreateFirmalarFile(const QString& path)
{
    createAtomically(path, [](Connection& db) { db.executeScript(firmalarSchema()); });
}

void CreateParolaFile(const QString& path, const QString& defaultPassword)
{
    // Hashes the canonical form, as StoredPasswordMatches compares against that: "012,0" is stored
    // as the hash of "12". Text without a digit has no such form and is hashed as given.
    const QString canonical = CanonicalPasswordText(defaultPassword).value_or(defaultPassword);
    createAtomically(path, [&](Connection& db) {
        db.executeScript(QStringLiteral("CREATE TABLE parola (parola TEXT);"));
        db.execute(QStringLiteral("insert into parola (parola) values (?)"), {HashPasswordRecord(canonical)});
    });
}

void EnsureDataFiles()
{
    const QString firmalar = DataFilePath(kFirmalarFile);
    const QString parola = DataFilePath(kParolaFile);
    if (QFileInfo::exists(firmalar)) {
        checkExisting(firmalar, {QStringLiteral("KAYITLAR"), QStringLiteral("KISILER"), QStringLiteral("KATEGORI"),
                                 QStringLiteral("KKATEGORI"), QStringLiteral("ARAMALAR"),
                                 QStringLiteral("MAIL_AYAR")});
        // Runs after the check because it alters ARAMALAR, which must exist. A fresh file skips
        // it, having both columns from the start.
        upgradeFirmalar(firmalar);
    } else
        CreateFirmalarFile(firmalar);
    if (QFileInfo::exists(parola))
        checkExisting(parola, {QStringLiteral("parola")});
    else
        CreateParolaFile(parola, EffectiveDefaultLoginPassword());
}

} // namespace store
