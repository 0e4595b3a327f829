/*
 * Wraps one byte stream in a compound file, built so that it needs no mini stream. The sizes come
 * first: the stream's sectors, then as many FAT and DIFAT sectors as it takes to map the whole
 * file. From these follow the sector numbers, which the header, FAT, directory and DIFAT all refer
 * to. Everything but the stream is built in memory and then written in the order of those numbers,
 * so the layout and the writes must change together.
 */
#include "lists/compoundfile.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace lists {
namespace {

constexpr int kSector = 512;
constexpr int kEntriesPerSector = kSector / 4;         // 128 sector numbers in a FAT sector
constexpr int kHeaderDifat = 109;                      // FAT sector numbers kept in the header
constexpr int kDifatPerSector = kEntriesPerSector - 1; // the last one links the next DIFAT sector
constexpr int kMiniStreamCutoff = 4096;

constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSect = 0xFFFFFFFF;
// The same value as kFreeSect with another meaning: no entry, in the links between directory
// entries.
constexpr quint32 kNoStream = 0xFFFFFFFF;

void put16(char* p, quint16 v) { qToLittleEndian(v, p); }
void put32(char* p, quint32 v) { qToLittleEndian(v, p); }

// One 128-byte directory entry.
void putEntry(char* p, const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    std::memset(p, 0, 128);
    // The name field has 64 bytes, room for 31 UTF-16 units and the ending zero; longer names are
    // cut.
    const QString n = name.left(31);
    for (int i = 0; i < n.size(); ++i)
        put16(p + 2 * i, n.at(i).unicode());
    // The length is in bytes and counts the ending zero: "Workbook" gives (8 + 1) * 2 = 18.
    put16(p + 64, quint16((n.size() + 1) * 2));
    p[66] = char(type);
    p[67] = 1; // black
    put32(p + 68, kNoStream);
    put32(p + 72, kNoStream);
    put32(p + 76, child);
    put32(p + 116, start);
    put32(p + 120, size);
}

void putUnusedEntry(char* p)
{
    std::memset(p, 0, 128);
    // Zero would be a link to entry 0, the root, so the empty links have to be set.
    put32(p + 68, kNoStream);
    put32(p + 72, kNoStream);
    put32(p + 76, kNoStream);
}

} // namespace

bool WriteCompoundFile(QIODevice& out, const QString& name, const QByteArray& streamIn)
{
    // Refused before anything is written, so out is untouched in this case.
    if (streamIn.size() > kCompoundFileMaxStream)
        return false;
    // The padded size is also what the directory records, so a reader gets the added zeros as part
    // of a short stream. 100 bytes become 4096, or 8 sectors; 5000 bytes keep their size and take
    // 10.
    const qint64 streamSize = std::max<qint64>(streamIn.size(), kMiniStreamCutoff);
    const quint32 streamSectors = quint32((streamSize + kSector - 1) / kSector);

    // Layout after the header: stream sectors, one directory sector, FAT sectors, DIFAT sectors.
    // The FAT must also map its own sectors and the DIFAT's, so grow it until it covers all.
    quint32 fatSectors = 1;
    quint32 difatSectors = 0;
    // Ends because each FAT sector adds 128 entries and costs at most two, its own and a DIFAT
    // sector's. 200 stream sectors need 202 entries with one FAT sector, too many for 128, and 203
    // with two, which fit in 256.
    for (;;) {
        difatSectors = fatSectors <= quint32(kHeaderDifat)
                           ? 0
                           : (fatSectors - kHeaderDifat + kDifatPerSector - 1) / kDifatPerSector;
        const quint64 total = quint64(streamSectors) + 1 + fatSectors + difatSectors;
        if (quint64(fatSectors) * kEntriesPerSector >= total)
            break;
        ++fatSectors;
    }
    // Sectors are numbered from 0 after the header. A stream of 8 sectors has 0 to 7, the
    // directory 8 and the FAT 9.
    const quint32 directorySector = streamSectors;
    const quint32 firstFat = directorySector + 1;
    const quint32 firstDifat = firstFat + fatSectors;

    QByteArray header(kSector, '\0');
    char* h = header.data();
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, 8);
    put16(h + 24, 0x003E); // minor version
    put16(h + 26, 0x0003); // major version 3
    put16(h + 28, 0xFFFE); // little-endian
    put16(h + 30, 9);      // 512-byte sectors
    put16(h + 32, 6);      // 64-byte mini sectors
    put32(h + 40, 0);      // directory sectors: always 0 in version 3
    put32(h + 44, fatSectors);
    put32(h + 48, directorySector);
    put32(h + 56, kMiniStreamCutoff);
    put32(h + 60, kEndOfChain); // no mini FAT
    put32(h + 64, 0);
    put32(h + 68, difatSectors ? firstDifat : kEndOfChain);
    put32(h + 72, difatSectors);
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(h + 76 + 4 * i, quint32(i) < fatSectors ? firstFat + quint32(i) : kFreeSect);

    // Entries past the last used sector stay marked free.
    std::vector<quint32> fat(size_t(fatSectors) * kEntriesPerSector, kFreeSect);
    for (quint32 i = 0; i + 1 < streamSectors; ++i)
        fat[i] = i + 1;
    fat[streamSectors - 1] = kEndOfChain;
    fat[directorySector] = kEndOfChain;
    // FAT sectors are marked, not chained: readers find them through the header's list and the
    // DIFAT.
    for (quint32 i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = kFatSect;
    for (quint32 i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = kDifSect;

    QByteArray directory(kSector, '\0');
    // The child is entry 1, the stream below; the root has no start or size of its own, as there
    // is no mini stream.
    putEntry(directory.data(), QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    putEntry(directory.data() + 128, name, 2, kNoStream, 0, quint32(streamSize));
    putUnusedEntry(directory.data() + 256);
    putUnusedEntry(directory.data() + 384);

    QByteArray fatBytes(int(fat.size() * 4), '\0');
    for (size_t i = 0; i < fat.size(); ++i)
        put32(fatBytes.data() + 4 * i, fat[i]);

    QByteArray difat(int(difatSectors) * kSector, '\0');
    for (quint32 d = 0; d < difatSectors; ++d) {
        char* p = difat.data() + d * kSector;
        for (int i = 0; i < kDifatPerSector; ++i) {
            // The header lists FAT sectors 0 to 108, so the first DIFAT sector goes on from 109
            // and the second from 236.
            const quint32 fatIndex = kHeaderDifat + d * kDifatPerSector + quint32(i);
            put32(p + 4 * i, fatIndex < fatSectors ? firstFat + fatIndex : kFreeSect);
        }
        put32(p + 4 * kDifatPerSector, d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }

    const qint64 padding = qint64(streamSectors) * kSector - streamIn.size();
    // The first short write stops the rest and gives false; what was written until then stays in
    // out.
    return out.write(header) == header.size() && out.write(streamIn) == streamIn.size()
           && out.write(QByteArray(int(padding), '\0')) == padding && out.write(directory) == directory.size()
           && out.write(fatBytes) == fatBytes.size() && out.write(difat) == difat.size();
}

} // namespace lists
