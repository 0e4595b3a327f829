#pragma once
// The compound file container (version 3, 512-byte sectors) holding one stream,
// as the .xls format needs for its "Workbook" stream.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace lists {

// Largest stream the container takes: sector numbers and the version 3 size field are 32-bit.
constexpr qint64 kCompoundFileMaxStream = qint64(0x7FFFFFFF);

// Writes a compound file whose root storage holds the one stream `name`.
// Streams shorter than 4096 bytes are padded with zeros to that size so that they
// live in ordinary sectors (no mini stream needed). Returns false when a write fails.
bool WriteCompoundFile(QIODevice& out, const QString& name, const QByteArray& stream);

} // namespace lists
