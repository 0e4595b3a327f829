#pragma once
// What a message in the office's mailbox says to bulk mail: a refusal of further mail (a
// "RET" reply, or the message a List-Unsubscribe mailto: sends), a delivery failure report
// (RFC 3464), or neither. Reads the raw message; no network, no widgets.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mail {

enum class IncomingKind { Ordinary, Refusal, DeliveryFailure };

struct IncomingVerdict {
    IncomingKind kind = IncomingKind::Ordinary;
    QString sender; // the From address, lower case (a refusal's company)
    struct Failed {
        QString address; // lower case
        QString status;  // "5.1.1"
    };
    QList<Failed> failed; // a delivery failure report's recipients that failed for good
};

IncomingVerdict ClassifyIncoming(const QByteArray& raw);

// The pieces of a MIME entity, for the classification and its tests.
struct MimeEntity {
    QList<QPair<QByteArray, QByteArray>> headers; // names lower case, values unfolded
    QByteArray body;                              // as it stands, transfer encoding included
    QByteArray header(const QByteArray& name) const;
    // The media type in lower case ("text/plain") and one of its parameters.
    QByteArray mediaType() const;
    QByteArray parameter(const QByteArray& name) const;
    // The body with its transfer encoding (base64, quoted-printable) undone.
    QByteArray decodedBody() const;
    // A text body as text, by its charset (UTF-8 when it names none or one unknown).
    QString text() const;
    QList<MimeEntity> parts() const; // of a multipart body
};
MimeEntity ParseMime(const QByteArray& raw);
// A header value with its RFC 2047 encoded words decoded.
QString DecodeHeader(const QByteArray& value);

} // namespace mail
