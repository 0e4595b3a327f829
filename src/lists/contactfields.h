#pragma once
// The seventeen fields of a directory record as the contact formats see them.
#include "store/schema.h"

#include <QString>
#include <array>
#include <vector>

namespace lists {

inline constexpr int kRecordFields = store::kRecordColumnCount;
using ContactFields = std::array<QString, kRecordFields>;

// The two directories store their records in the same columns with other meanings.
enum class DirectoryKind { Companies, Persons };

// Columns of the record order, from 0 (kategori .. acikadres).
namespace column {
inline constexpr int Kategori = 0, FirmaAdi = 1, Ilgili1 = 2, Cep1 = 3, Is1 = 4, Is2 = 5, Ilgili2 = 6, Cep2 = 7,
                     Faks1 = 8, Faks2 = 9, Ulke = 10, Sehir = 11, Ilce = 12, PostaKodu = 13, Email = 14, Web = 15,
                     AcikAdres = 16;
}

// A text of the file that went to a field: source is the CSV column's header or the vCard
// property ("TEL;CELL").
struct Placement {
    QString source;
    int field = 0;
};

// A text of the file that no field takes (a note, a birthday, a fourth number). text is false for
// what cannot be written into a text field (a photo).
struct LeftOver {
    QString source;
    QString value;
    bool text = true;
};

// A company's e-mail consent travels beside its fields: a CSV column and a vCard property
// of this name; the values "İZİNLİ" and "RET", empty when it is not known.
inline const QString kConsentHeader = QStringLiteral("E-POSTA İZNİ");
inline constexpr char kConsentProperty[] = "X-EPOSTA-IZNI";
// A consent as a file writes it ("izinli", "Ret", "yes"...) in the stored form; empty for others.
QString ConsentValue(const QString& text);

} // namespace lists
