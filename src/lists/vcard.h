#pragma once
// Directory records as vCards: written as version 3.0, read from 2.1, 3.0 and 4.0 cards.
#include "lists/contactfields.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lists {

// One card per record, UTF-8, lines folded at 75 octets.
// consents: a company's e-mail consent per record (none, or one for each).
QByteArray WriteVCards(const std::vector<ContactFields>& records, DirectoryKind kind,
                       const QStringList& consents = QStringList());
// One card appended to out, for files written in pieces.
void AppendVCard(QByteArray& out, const ContactFields& record, DirectoryKind kind, const QString& consent = QString());
// The same for a record of kRecordFields UTF-8 texts and a consent as AsQtUtf8 gives them:
// byte for byte what AppendVCard writes for the strings of those texts.
void AppendVCardUtf8(std::string& out, const std::string_view* fields, DirectoryKind kind, std::string_view consent);

struct VCardContact {
    ContactFields fields;          // as the card gives them, before the add window's rules
    QStringList notImported;       // what the card holds that no field takes ("CEP TEL: 0532...")
    int line = 0;                  // the card's first line in the file, from 1
    std::vector<Placement> placed; // which property went to which field
    std::vector<LeftOver> left;    // what no field takes, notImported's texts among them
    QString consent;               // a company's e-mail consent, stored form
};

struct VCardReadResult {
    std::vector<VCardContact> contacts;
    QString error;        // empty when the whole file was read
    bool stopped = false; // progress asked to stop: no contacts
    bool ok() const { return error.isEmpty() && !stopped; }
};

// True when data looks like a file of vCards (its first text line begins one).
bool LooksLikeVCards(const QByteArray& data);

// Reads every card of data. A file that is not text, holds no card or ends inside a
// card gives an error and no contacts. progress, when given, is told the share done (0..1000)
// now and then; when it answers false the reading stops.
VCardReadResult ReadVCards(const QByteArray& data, DirectoryKind kind, const std::function<bool(int)>& progress = {});

} // namespace lists
