#pragma once
// Finding the companies a calling number belongs to, and logging the calls; no widgets.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace store {
struct NumberKeyTables;
}

namespace callerid {

// What the popup shows of a company (or person) and what a logged call keeps of it. A
// person's numbers are put in the boxes of their kind: its mobile as cep1, its two work
// numbers as is1 and is2, its home number as cep2; firmaAdi is the name and surname.
struct CompanyNumbers {
    QString firmaAdi, cep1, is1, is2, cep2, faks1, faks2;
    // Defaults of their own: a company given by its seven texts alone stays short to write.
    QString ilgili1 {}, ilgili2 {}; // a company's contact persons
    qint64 kodu = 0;                // the record's key, 0 for none
    bool person = false;            // a row of the person directory
};

// The states a logged call goes through, as the call log stores and shows them.
namespace callstate {
inline const QString Ringing = QStringLiteral("ÇALIYOR");
inline const QString Answered = QStringLiteral("CEVAPLANDI");
inline const QString Missed = QStringLiteral("CEVAPSIZ");
inline const QString Ended = QStringLiteral("BİTTİ");
inline const QString Incoming = QStringLiteral("GELEN");
inline const QString Outgoing = QStringLiteral("GİDEN");
} // namespace callstate

// What the call log keeps of one call besides whom it matched.
struct CallEntry {
    QString cagri;  // this desk's id of the call: its rows are updated by it
    QString tarih;  // "dd.MM.yyyy HH:mm:ss"
    QString numara; // as the source reported it
    QString durum = callstate::Ringing;
    bool outgoing = false;
    QString kaynak, hat, dahili;
    int sure = -1;     // seconds, where the source told
    qint64 ageMs = -1; // how long ago the call came when it is written (-1: not a live call)
};

// True when number occurs in the field once its blanks are taken out; dashes, brackets
// and everything else stay. An empty number matches nothing.
bool NumberMatches(const QString& field, const QString& number);

// A caller from its record's fields: the six number fields in the order of its directory's
// key tables, then firma_adi, ilgili1 and ilgili2 (a person's name and surname).
CompanyNumbers CallerFromFields(bool person, qint64 kodu, const QStringList& fields);

// Every company of KAYITLAR the calling number belongs to, in table order: a telephone or
// fax field with the same number key (areaCode goes before a seven-digit local number), or
// one that holds the number once its blanks are removed. A number of fewer than seven
// digits belongs to nobody. Throws store::DbError.
QList<CompanyNumbers> FindCallers(const QString& number, const QString& areaCode = QString());
// The same rule over any directory with number keys (the person directory).
QList<CompanyNumbers> FindCallersIn(const store::NumberKeyTables& tables, const QString& number,
                                    const QString& areaCode = QString());
// Every company, then every person, the number belongs to.
QList<CompanyNumbers> FindEveryCaller(const QString& number, const QString& areaCode = QString());

// Writes one ARAMALAR row per company, stamped with common::now() as "dd.MM.yyyy HH:mm:ss";
// all rows or none. Throws store::DbError.
void AramaKaydet(const QList<CompanyNumbers>& companies);
// The same for a call that came in at tarih from number, marked missed or not.
void AramaKaydet(const QList<CompanyNumbers>& companies, const QString& tarih, const QString& number, bool missed);
// Marks the logged rows of one call as rung out without an answer; returns the rows marked.
int MarkMissed(const QString& number, const QString& tarih);

// Logs one call: a row per company or person it matched, or one row with the number alone;
// all rows or none. Throws store::DbError.
void LogCall(const QList<CompanyNumbers>& callers, const CallEntry& call);
// Writes a later state of a logged call (state, missed mark, duration, extension, line) into its
// rows; returns the rows written. Throws store::DbError.
int UpdateLoggedCall(const CallEntry& call);

// The number as a dial string takes it: the first number of a field, its digits and a
// leading plus; empty when there is nothing to dial.
QString DialableNumber(const QString& written);

// The tarih text of a call at a moment.
QString CallTimeText(const QDateTime& moment);

} // namespace callerid
