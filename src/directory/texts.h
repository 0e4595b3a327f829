#pragma once
// Texts both directories share.
#include <QString>

namespace directory::texts {
inline const QString All = QStringLiteral("TÜMÜ");
inline const QString SearchButton = QStringLiteral("Ara-Enter");
inline const QString DialKeyed = QStringLiteral("ARA -F12-");
inline const QString NothingToDial = QStringLiteral("ARANACAK NUMARA YOK.");
inline const QString Close = QStringLiteral("KAPAT -ESC-");
inline const QString Warning = QStringLiteral("UYARI");
inline const QString Updated = QStringLiteral("GÜNCELLENDİ");
// %1: the fields whose text changed
inline const QString UnstorableRemoved
    = QStringLiteral("ŞU ALANLARDAKİ SAKLANAMAYAN KARAKTERLER (DENETİM KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILDI: %1");
inline const QString SendMail = QStringLiteral("E-Mail Gönder");
inline const QString CategoryListHeader = QStringLiteral("KATEGORİ ADI");
inline const QString CategoryAdd = QStringLiteral("EKLE -F2-");
inline const QString CategoryDelete = QStringLiteral("SİL -F3-");
inline const QString CategoryNoneTitle = QStringLiteral("KATEGORİ YOK");
inline const QString CategoryDeleteEmpty = QStringLiteral("SİLİNECEK KATEGORİ YOK.");
inline const QString ErrorTitle = QStringLiteral("HATA");
inline const QString EmptyValue = QStringLiteral("(BOŞ)");
inline const QString CategoryGone = QStringLiteral("BU KATEGORİ ZATEN SİLİNMİŞ.");
// An imported update whose record went away in the meantime (deleted elsewhere).
inline const QString BatchRecordGone
    = QStringLiteral("GÜNCELLENECEK KAYITLARDAN BİRİ ARTIK YOK; BAŞKA BİR YERDEN SİLİNMİŞ OLABİLİR.");
} // namespace directory::texts
