/*
 * Backs up a folder into one password-sealed ZIP archive and puts such an archive back. A backup
 * gathers the files, swaps each SQLite database for a snapshot, has ParallelDeflater compress
 * them, then either writes a new archive with NewArchiveWriter or updates an existing one through
 * libzip. A restore lists and checks the entries, unpacks them on several threads into a staging
 * folder inside the destination, and then renames them into place through Commit, which can undo
 * its steps. Results travel as ArchiveResult, which DescribeFailure turns into text. The order
 * matters: the destination's own files are not moved before every wanted file is unpacked and
 * checked.
 */
#include "backup/archive.h"

#include "backup/deflater.h"
#include "backup/snapshot.h"
#include "backup/texts.h"
#include "backup/zipaes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <libdeflate.h>
#include <openssl/rand.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace backup {

// Builds a headline for the failed direction, a newline and the reason. Success gives an empty
// string. Incomplete returns early with a headline of its own, because there the folder was left
// half changed and the detail names where the replaced files are kept.
QString DescribeFailure(const ArchiveResult& r, bool restoring)
{
    QString reason;
    switch (r.error) {
    case ArchiveError::None:
        return {};
    case ArchiveError::Unreadable:
        reason = texts::ReasonUnreadable.arg(r.detail);
        break;
    case ArchiveError::Snapshot:
        reason = texts::ReasonSnapshot.arg(r.detail);
        break;
    case ArchiveError::Write:
        reason = texts::ReasonWrite.arg(r.detail);
        break;
    case ArchiveError::ExistingNotArchive:
        reason = texts::ReasonExistingNotArchive.arg(r.detail);
        break;
    case ArchiveError::NothingToBackup:
        reason = texts::ReasonNothingToBackup;
        break;
    case ArchiveError::WrongPassword:
        reason = texts::ReasonWrongPassword;
        break;
    case ArchiveError::Damaged:
        reason = texts::ReasonDamaged;
        break;
    case ArchiveError::UnsafeEntry:
        reason = texts::ReasonUnsafeEntry.arg(r.detail);
        break;
    case ArchiveError::NotEncrypted:
        reason = texts::ReasonNotEncrypted.arg(r.detail);
        break;
    case ArchiveError::Clash:
        reason = texts::ReasonClash.arg(r.detail);
        break;
    case ArchiveError::Link:
        reason = texts::ReasonLink.arg(r.detail);
        break;
    case ArchiveError::NotWritable:
        reason = texts::ReasonNotWritable.arg(r.detail);
        break;
    case ArchiveError::Staging:
        reason = texts::ReasonStaging.arg(r.detail);
        break;
    case ArchiveError::Server:
        reason = texts::ReasonServer.arg(r.detail);
        break;
    case ArchiveError::SafetyCopy:
        reason = texts::ReasonSafetyCopy.arg(r.detail);
        break;
    case ArchiveError::Move:
        reason = texts::ReasonMove.arg(r.detail);
        break;
    case ArchiveError::Incomplete:
        return texts::RestoreIncomplete + QLatin1Char('\n') + texts::ReasonIncomplete.arg(r.detail);
    }
    return (restoring ? texts::RestoreFailed : texts::BackupFailed) + QLatin1Char('\n') + reason;
}

namespace {

// Exclusions are matched by comparing strings, so each path goes through the same form first:
// "/data/x/../a.zip" and "/data/a.zip" both become "/data/a.zip". Links are not resolved.
QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Used on both sides: readSources leaves these files out beside a database, and RestoreArchive
// moves them aside when it replaces one.
const char* const companionSuffixes[] = {"-journal", "-wal", "-shm"};

// For a plain file entryName and readPath lead to the same file. For a database readPath and size
// are the snapshot's, while mode and mtime stay those of the original.
struct SourceFile {
    QString entryName; // relative, '/'-separated
    QString readPath;  // the file itself or its snapshot
    mode_t mode = 0644;
    qint64 size = 0;
    time_t mtime = 0;
};

// Cuts down rather than rounds, so 0.999 gives 99 and 100 appears only for a full fraction; values
// outside 0 to 1 are clamped.
int progressPercent(double fraction) { return qBound(0, int(fraction * 100.0), 100); }

// Starting last at -1 lets the first report through even when it is 0. The callback is borrowed
// and must outlive zip_close.
struct ZipProgress {
    const ProgressFunction* callback;
    int last = -1;
};

// libzip may call this several times within one percent; comparing with the last value passes each
// percent on once.
void zipProgress(zip_t*, double fraction, void* state)
{
    auto* p = static_cast<ZipProgress*>(state);
    const int percent = progressPercent(fraction);
    if (percent != p->last && *p->callback) {
        p->last = percent;
        (*p->callback)(percent);
    }
}

// Hands libzip one file's deflated stream: libzip sees data already compressed with
// deflate, so it only encrypts and writes it.
struct DeflatedSource {
    // Borrowed, like the rest of the state: libzip calls back during zip_close, so the deflater
    // and this struct must live until then.
    ParallelDeflater* deflater;
    size_t file;
    time_t mtime;
    // The piece and the offset in it form the read position, which carries over from one READ call
    // to the next.
    size_t piece = 0;
    qsizetype offset = 0;
    zip_error_t error;
};

// Serves libzip's requests for one file while zip_close runs. STAT and OPEN both wait for the
// file's deflating to end, since sizes and checksum are known only then. Failures are stored in
// the struct's error, which libzip fetches with ZIP_SOURCE_ERROR.
zip_int64_t deflatedSourceCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<DeflatedSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // The data goes once it is written; a second reading would find nothing.
        if (!s->deflater->wait(s->file) || s->deflater->released(s->file)) {
            zip_error_set(&s->error, ZIP_ER_READ, EIO);
            return -1;
        }
        s->piece = 0;
        s->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::vector<QByteArray>& pieces = s->deflater->pieces(s->file);
        zip_uint64_t done = 0;
        auto* out = static_cast<char*>(data);
        // One read may span several pieces. With pieces of 5000 and 6000 bytes and len 8192, the
        // first call copies 5000 and 3192 bytes, the second the remaining 2808, and the third
        // returns 0, which libzip takes as the end.
        while (done < len && s->piece < pieces.size()) {
            const QByteArray& p = pieces[s->piece];
            const qsizetype n = qMin<qsizetype>(p.size() - s->offset, qsizetype(len - done));
            std::memcpy(out + done, p.constData() + s->offset, size_t(n));
            done += zip_uint64_t(n);
            s->offset += n;
            if (s->offset == p.size()) {
                ++s->piece;
                s->offset = 0;
            }
        }
        return zip_int64_t(done);
    }
    // Gives the compressed data back as soon as the entry is written. From then on OPEN fails for
    // this file.
    case ZIP_SOURCE_CLOSE:
        s->deflater->release(s->file);
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st)
            return -1;
        if (!s->deflater->wait(s->file)) {
            zip_error_set(&s->error, ZIP_ER_READ, EIO);
            return -1;
        }
        zip_stat_init(st);
        // size and crc describe the plain data, comp_size the deflated stream. Together with the
        // deflate method they let libzip take the stream as it is; the encryption is given as none
        // because libzip has still to add it.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME
                    | ZIP_STAT_ENCRYPTION_METHOD;
        st->size = zip_uint64_t(s->deflater->size(s->file));
        st->comp_size = zip_uint64_t(s->deflater->compressedSize(s->file));
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = s->deflater->crc(s->file);
        st->mtime = s->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    // Nothing to free: the struct belongs to the sources vector in CompressFolder.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Seeking is not offered, so libzip has to read the stream from front to back. The -1 ends
        // the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The regular files below the source, relative and sorted; sockets, pipes and broken links
// cannot be archived and would only stall the backup.
QStringList gatherFiles(const QDir& sourceDir, const QSet<QString>& excluded)
{
    // Links to files are listed too, and stat follows them, so such a link is archived with its
    // target's content. Linked folders are not entered, as the iterator is not told to follow
    // them.
    QStringList relative;
    QDirIterator it(sourceDir.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Brought to the same form as the paths in excluded, or the lookup would miss.
        const QString path = QDir::cleanPath(it.next());
        if (excluded.contains(path))
            continue;
        const QString rel = sourceDir.relativeFilePath(path);
        // Leaves out staging folders and safety copies at the top of the source, which would
        // otherwise be archived along with the data. The added '/' keeps a file whose name merely
        // begins like the safety copy folder.
        if (rel.startsWith(StagingPrefix) || rel.startsWith(SafetyCopyFolderName + QLatin1Char('/')))
            continue;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        relative << rel;
    }
    // A fixed order, whatever order the file system lists the files in.
    relative.sort();
    return relative;
}

// A new archive written here rather than by libzip: the entries sealed as libzip seals
// them (AES-256, AE-1 with the checksum, AE-2 for files under 20 bytes, whose checksum
// would tell their content), but with OpenSSL's AES and HMAC. The file is made beside the
// archive's place, owner-only from the start, and renamed there when complete.
class NewArchiveWriter {
public:
    // mkstemp fills in the X's within m_temp itself, so m_temp afterwards holds the real name. The
    // buffer reserves 1 MiB above Flush because it is checked after a piece is appended, not
    // before.
    explicit NewArchiveWriter(const QString& path) : m_path(path)
    {
        m_temp = QFile::encodeName(path) + ".XXXXXX";
        m_fd = ::mkstemp(m_temp.data());
        m_buffer.reserve(Flush + (qsizetype(1) << 20));
    }
    // An open descriptor here means finish did not get as far as closing the file, so the
    // half-written one is removed. This is how every early return in CompressFolder cleans up.
    ~NewArchiveWriter()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_temp.constData());
        }
    }
    bool opened() const { return m_fd >= 0; }

    // Unreadable when the file could not be read as it was listed.
    enum class Outcome { Ok, Unreadable, Write };
    // Appends one complete entry: local header, name, extra fields, salt, verifier, sealed data,
    // code. The sizes are known before the header is written, so nothing has to be patched later.
    // After any outcome but Ok the buffer may hold part of an entry, and the writer must be
    // dropped without calling finish.
    Outcome add(const SourceFile& f, ParallelDeflater& deflater, size_t n, const QByteArray& password)
    {
        using namespace zipaes;
        if (!deflater.wait(n))
            return Outcome::Unreadable;
        Central c;
        c.name = f.entryName.toUtf8();
        // The UTF-8 flag is set only for names with a byte above 127; plain ASCII reads the same
        // either way.
        c.utf8 = std::any_of(c.name.begin(), c.name.end(), [](char ch) { return (ch & 0x80) != 0; });
        c.size = quint64(deflater.size(n));
        // ZIP counts the salt, the verifier and the code as part of the compressed size.
        // extractSealed subtracts the same overhead to find the length of the deflated data.
        c.compressed = quint64(deflater.compressedSize(n)) + 16 + VerifierSize + MacSize;
        c.ae2 = c.size < 20;
        // The zero goes into both headers of an AE-2 entry; listEntries reads a zero as "no
        // checksum" and leaves the check to the code.
        c.crc = c.ae2 ? 0 : deflater.crc(n);
        c.mode = f.mode;
        dosTime(f.mtime, &c.time, &c.date);
        // Counts the bytes already in the file and those still waiting: with 4194304 flushed and
        // 100 buffered the entry starts at 4194404.
        c.offset = m_written + quint64(m_buffer.size());

        // A new random salt for each entry gives it its own keys, though the password is the same
        // for the whole archive. Its 16 bytes belong to strength 3, AES-256.
        QByteArray salt(16, Qt::Uninitialized);
        Keys keys;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1
            || !DeriveKeys(password, salt, 3, &keys))
            return Outcome::Write;
        CounterCipher cipher(keys.cipherKey);
        Mac mac(keys.macKey);
        if (!cipher.ok() || !mac.ok())
            return Outcome::Write;

        // 0xFFFFFFFF is itself the marker for "see the zip64 field", so a size of exactly that
        // value has to go there too, hence >= and not >.
        const bool zip64 = c.size >= 0xFFFFFFFFu || c.compressed >= 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            // The zip64 field: its id, the length of its content, then the plain size before the
            // compressed one. In a local header both must be present even if just one is too
            // large.
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, c.size);
            put64(extra, c.compressed);
        }
        aesExtra(extra, c.ae2);
        put32(m_buffer, 0x04034b50);
        put16(m_buffer, 51);
        put16(m_buffer, c.flags());
        // Method 99 marks an AES entry; the real method, deflate, stands in the AES extra field.
        put16(m_buffer, 99);
        put16(m_buffer, c.time);
        put16(m_buffer, c.date);
        put32(m_buffer, c.crc);
        put32(m_buffer, zip64 ? 0xFFFFFFFFu : quint32(c.compressed));
        put32(m_buffer, zip64 ? 0xFFFFFFFFu : quint32(c.size));
        put16(m_buffer, quint16(c.name.size()));
        put16(m_buffer, quint16(extra.size()));
        m_buffer += c.name;
        m_buffer += extra;
        m_buffer += salt;
        m_buffer += keys.verifier;
        for (const QByteArray& piece : deflater.pieces(n)) {
            const qsizetype at = m_buffer.size();
            m_buffer += piece;
            // Taken after the append, since growing the buffer may move it. The piece is
            // enciphered where it lies and then added to the code, which covers the sealed bytes
            // and not the plain ones.
            auto* data = reinterpret_cast<unsigned char*>(m_buffer.data() + at);
            if (!cipher.apply(data, size_t(piece.size())) || !mac.add(data, size_t(piece.size())))
                return Outcome::Write;
            // Between pieces the buffer may be emptied at any point, as the position of each piece
            // is worked out anew.
            if (m_buffer.size() >= Flush && !flush())
                return Outcome::Write;
        }
        // The pieces are copied into the buffer by now, and the deflater may drop them; they must
        // not be touched after this.
        deflater.release(n);
        const QByteArray code = mac.finish();
        if (code.isEmpty())
            return Outcome::Write;
        m_buffer += code;
        // Recorded last, so the directory lists complete entries only.
        m_central.push_back(std::move(c));
        return Outcome::Ok;
    }

    // The central directory, then the file renamed into place.
    bool finish()
    {
        // Where the directory will begin. It has to be taken before the first record is appended,
        // for the end records point to it.
        const quint64 start = m_written + quint64(m_buffer.size());
        for (const Central& c : m_central) {
            QByteArray extra;
            const bool bigSize = c.size >= 0xFFFFFFFFu || c.compressed >= 0xFFFFFFFFu;
            const bool bigOffset = c.offset >= 0xFFFFFFFFu;
            // Only the values marked in the fixed fields may appear here, in the order size,
            // compressed size, offset. The length is thus 16, 8 or 24: a 5 GiB file at offset 0
            // gives 16, a small one beyond 4 GiB gives 8.
            if (bigSize || bigOffset) {
                put16(extra, 0x0001);
                put16(extra, quint16((bigSize ? 16 : 0) + (bigOffset ? 8 : 0)));
                if (bigSize) {
                    put64(extra, c.size);
                    put64(extra, c.compressed);
                }
                if (bigOffset)
                    put64(extra, c.offset);
            }
            aesExtra(extra, c.ae2);
            put32(m_buffer, 0x02014b50);
            put16(m_buffer, 0x033F); // made on Unix, by a writer of version 6.3
            put16(m_buffer, 51);
            put16(m_buffer, c.flags());
            put16(m_buffer, 99);
            put16(m_buffer, c.time);
            put16(m_buffer, c.date);
            put32(m_buffer, c.crc);
            put32(m_buffer, bigSize ? 0xFFFFFFFFu : quint32(c.compressed));
            put32(m_buffer, bigSize ? 0xFFFFFFFFu : quint32(c.size));
            put16(m_buffer, quint16(c.name.size()));
            put16(m_buffer, quint16(extra.size()));
            put16(m_buffer, 0); // comment
            put16(m_buffer, 0); // disk
            put16(m_buffer, 0); // internal attributes
            // Unix keeps type and permissions in the upper 16 bits: a file with mode 0644 gives
            // 0x81A4, stored as 0x81A40000. giveAttributes shifts them back down on restore.
            put32(m_buffer, quint32(S_IFREG | c.mode) << 16);
            put32(m_buffer, bigOffset ? 0xFFFFFFFFu : quint32(c.offset));
            m_buffer += c.name;
            m_buffer += extra;
            if (m_buffer.size() >= Flush && !flush())
                return false;
        }
        // The directory ends here, and the zip64 end record, if one is needed, starts at this same
        // offset; the locator stores it below.
        const quint64 end = m_written + quint64(m_buffer.size());
        const quint64 size = end - start, count = m_central.size();
        // As with the sizes, the largest 16-bit or 32-bit value is the marker and cannot stand for
        // itself.
        const bool zip64 = count >= 0xFFFF || start >= 0xFFFFFFFFu || size >= 0xFFFFFFFFu;
        if (zip64) {
            put32(m_buffer, 0x06064b50);
            // The bytes of this record after the length field: 2 + 2 + 4 + 4 and four times 8 make
            // 44.
            put64(m_buffer, 44);
            put16(m_buffer, 0x033F);
            put16(m_buffer, 45);
            put32(m_buffer, 0);
            put32(m_buffer, 0);
            put64(m_buffer, count);
            put64(m_buffer, count);
            put64(m_buffer, size);
            put64(m_buffer, start);
            // The zip64 locator. A reader finds the classic end record at the end of the file,
            // this just before it, and through its offset the record above.
            put32(m_buffer, 0x07064b50);
            put32(m_buffer, 0);
            put64(m_buffer, end);
            put32(m_buffer, 1);
        }
        put32(m_buffer, 0x06054b50);
        put16(m_buffer, 0);
        put16(m_buffer, 0);
        // Once zip64 is needed for one value, the markers go into all four fields, even where a
        // value would fit.
        put16(m_buffer, zip64 ? 0xFFFF : quint16(count));
        put16(m_buffer, zip64 ? 0xFFFF : quint16(count));
        put32(m_buffer, zip64 ? 0xFFFFFFFFu : quint32(size));
        put32(m_buffer, zip64 ? 0xFFFFFFFFu : quint32(start));
        put16(m_buffer, 0);
        // The content is forced to disk before the rename, so that after a crash the archive's
        // name does not lead to a file whose data never arrived.
        if (!flush() || ::fsync(m_fd) != 0)
            return false;
        // Cleared before closing, so the destructor neither closes the descriptor again nor
        // deletes anything; from here a failure removes the temporary file itself.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 || std::rename(m_temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
            ::unlink(m_temp.constData());
            return false;
        }
        return true;
    }

private:
    // A threshold of 4 MiB, not a limit: the buffer passes it by whatever was appended last.
    static constexpr qsizetype Flush = qsizetype(4) << 20;
    // What the central directory must repeat about an entry. It is kept in memory until finish,
    // because the directory follows the last entry.
    struct Central {
        QByteArray name;
        bool utf8 = false;
        bool ae2 = false;
        quint64 size = 0, compressed = 0, offset = 0;
        quint32 crc = 0;
        quint16 time = 0, date = 0;
        mode_t mode = 0644;
        // Bit 0 says encrypted, bit 11 that the name is UTF-8: 0x0001 or 0x0801.
        quint16 flags() const { return quint16(0x0001 | (utf8 ? 0x0800 : 0)); }
    };

    // Written byte by byte, low byte first as ZIP demands, whatever the processor's own order.
    // put32(0x04034b50) therefore yields the bytes 50 4B 03 04.
    static void put16(QByteArray& b, quint16 v)
    {
        const char c[2] = {char(v & 0xFF), char(v >> 8)};
        b.append(c, 2);
    }
    static void put32(QByteArray& b, quint32 v)
    {
        put16(b, quint16(v & 0xFFFF));
        put16(b, quint16(v >> 16));
    }
    static void put64(QByteArray& b, quint64 v)
    {
        put32(b, quint32(v & 0xFFFFFFFFu));
        put32(b, quint32(v >> 32));
    }
    // Version, vendor "AE", AES-256, deflate beneath.
    static void aesExtra(QByteArray& b, bool ae2)
    {
        put16(b, 0x9901);
        // The length of what follows: version 2, vendor 2, strength 1 and method 2 bytes.
        put16(b, 7);
        put16(b, ae2 ? 2 : 1);
        b += "AE";
        b += char(3);
        put16(b, 8);
    }
    // Packs local time into the two DOS fields, with seconds in steps of two. 2024-05-17 13:45:31
    // gives time 13<<11 | 45<<5 | 15 = 0x6DAF and date 44<<9 | 5<<5 | 17 = 0x58B1, so the odd
    // second is lost.
    static void dosTime(time_t t, quint16* time, quint16* date)
    {
        struct tm tm { };
        localtime_r(&t, &tm);
        // tm_year counts from 1900, and DOS dates begin in 1980. Earlier times become midnight of
        // 1 January 1980 instead of a negative year.
        if (tm.tm_year < 80) {
            *time = 0;
            *date = quint16((1 << 5) | 1);
            return;
        }
        *time = quint16((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        *date = quint16(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    }
    // Writes the whole buffer, going on after short writes and interrupted calls. m_written grows
    // only once everything is out, which keeps the offsets right. After a failure part of the
    // buffer may already be in the file, so writing cannot simply be tried again.
    bool flush()
    {
        const char* p = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= n;
        }
        m_written += quint64(m_buffer.size());
        // Empties the buffer but keeps its memory for the next entries.
        m_buffer.resize(0);
        return true;
    }

    QString m_path;
    QByteArray m_temp;
    // Also tells the writer's state: 0 or more while the temporary file is open, -1 when it could
    // not be made or finish has closed it.
    int m_fd = -1;
    QByteArray m_buffer;
    quint64 m_written = 0;
    std::vector<Central> m_central;
};

// What each file gives the archive: the file itself, or for a database a snapshot of its
// committed state in snapshots (made when first needed).
ArchiveResult readSources(const QDir& sourceDir, const QStringList& relative, std::unique_ptr<QTemporaryDir>& snapshots,
                          std::vector<SourceFile>& files)
{
    // The databases are found in a first pass, so the companion check in the second does not
    // depend on the order of the list.
    QSet<QString> databases;
    for (const QString& rel : relative) {
        if (IsSqliteDatabase(sourceDir.filePath(rel)))
            databases.insert(rel);
    }
    for (const QString& rel : relative) {
        // A database's journal or WAL belongs to its live state; the snapshot already holds
        // every committed page, and a stale journal beside it would damage it on restore.
        bool companion = false;
        for (const char* suffix : companionSuffixes) {
            const QString s = QLatin1String(suffix);
            // "data.db-wal" loses four characters and is dropped if "data.db" is a database. A
            // file "notes-wal" without a database "notes" is archived like any other.
            if (rel.endsWith(s) && databases.contains(rel.chopped(s.size())))
                companion = true;
        }
        if (companion)
            continue;

        const QString path = sourceDir.filePath(rel);
        // Opened just to learn whether it can be read, so an unreadable file stops the backup
        // before an archive is begun.
        QFile check(path);
        if (!check.open(QIODevice::ReadOnly))
            return {ArchiveError::Unreadable, QDir::toNativeSeparators(path)};
        check.close();
        struct stat st;
        ::stat(QFile::encodeName(path).constData(), &st);

        SourceFile f {rel, path, mode_t(st.st_mode & 07777), qint64(st.st_size), st.st_mtime};
        if (databases.contains(rel)) {
            // One temporary folder serves all snapshots. The caller owns it and must keep it until
            // the deflater has finished reading.
            if (!snapshots) {
                snapshots = std::make_unique<QTemporaryDir>();
                if (!snapshots->isValid())
                    return {ArchiveError::Snapshot, QDir::toNativeSeparators(path)};
            }
            // Named by the entry's position in files, so two databases of the same name in
            // different folders do not collide: the fourth file becomes "3.db".
            f.readPath = snapshots->filePath(QString::number(files.size()) + QStringLiteral(".db"));
            QString why;
            if (!SnapshotDatabase(path, f.readPath, &why))
                return {ArchiveError::Snapshot, QDir::toNativeSeparators(path)};
            // The snapshot may differ in size from the live file, and it is the snapshot that gets
            // read.
            f.size = QFileInfo(f.readPath).size();
        }
        files.push_back(f);
    }
    return {};
}

} // namespace

// Two ways to write: with no archive at the path, NewArchiveWriter makes one; otherwise libzip
// adds to the existing one, replacing entries of the same name and keeping the others. Both take
// the same files list and the same ParallelDeflater, whose file numbers are the positions in that
// list.
ArchiveResult CompressFolder(const CompressRequest& request, const ProgressFunction& progress)
{
    const QString source = cleanAbsolute(request.sourceFolder);
    const QString archivePath = cleanAbsolute(request.archivePath);
    // The archive may lie inside the source folder and must not be put into itself.
    QSet<QString> excluded {archivePath};
    for (const QString& f : request.excludedFiles)
        excluded.insert(cleanAbsolute(f));

    const QDir sourceDir(source);
    const QStringList relative = gatherFiles(sourceDir, excluded);
    // Declared before the deflater, and so destroyed after it, which keeps the snapshots on disk
    // while they are read.
    std::unique_ptr<QTemporaryDir> snapshots;
    std::vector<SourceFile> files;
    if (const ArchiveResult r = readSources(sourceDir, relative, snapshots, files); !r.ok())
        return r;
    // Checked before the archive is touched, so an empty source leaves no empty archive behind.
    if (files.empty())
        return {ArchiveError::NothingToBackup, {}};

    const bool existed = QFileInfo::exists(archivePath);
    if (!existed) {
        // Every core deflates ahead while this thread seals and writes one entry after the other.
        std::vector<ParallelDeflater::Input> inputs;
        qint64 total = 0;
        for (const SourceFile& f : files) {
            inputs.push_back({f.readPath, f.size});
            total += f.size;
        }
        ParallelDeflater deflater(std::move(inputs), 6, QThread::idealThreadCount(), qint64(256) << 20);
        NewArchiveWriter writer(archivePath);
        if (!writer.opened())
            return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
        const QByteArray password = request.password.toUtf8();
        int last = -1;
        qint64 done = 0;
        // Entries are written strictly in list order; add waits for file n even when later ones
        // are ready.
        for (size_t n = 0; n < files.size(); ++n) {
            switch (writer.add(files[n], deflater, n, password)) {
            case NewArchiveWriter::Outcome::Ok:
                break;
            case NewArchiveWriter::Outcome::Unreadable:
                // Names the user's own file, not the snapshot that may have been read in its
                // place.
                return {ArchiveError::Unreadable, QDir::toNativeSeparators(sourceDir.filePath(files[n].entryName))};
            case NewArchiveWriter::Outcome::Write:
                return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
            }
            done += files[n].size;
            // The factor 0.99 holds back 100 until finish has succeeded: 50 of 200 bytes show 24.
            // If every file is empty, total is 0 and the division is skipped.
            const int percent = total > 0 ? progressPercent(double(done) / double(total) * 0.99) : 0;
            if (progress && percent != last) {
                last = percent;
                progress(percent);
            }
        }
        if (!writer.finish())
            return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
        if (progress)
            progress(100);
        return {};
    }
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &zerr);
    if (!za) {
        // An existing file that libzip cannot take for a ZIP gets an error of its own and is left
        // as it is.
        if (existed && (zerr == ZIP_ER_NOZIP || zerr == ZIP_ER_INCONS))
            return {ArchiveError::ExistingNotArchive, QDir::toNativeSeparators(archivePath)};
        return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
    }
    // Drops the handle and every pending change. It also serves after a failed zip_close, which
    // leaves the handle open.
    auto abandon = [&](ArchiveResult r) {
        zip_discard(za);
        if (!existed)
            QFile::remove(archivePath);
        return r;
    };

    // Every core deflates ahead while libzip encrypts and writes one entry after the other.
    std::vector<ParallelDeflater::Input> inputs;
    for (const SourceFile& f : files)
        inputs.push_back({f.readPath, f.size});
    ParallelDeflater deflater(std::move(inputs), 6, QThread::idealThreadCount(), qint64(256) << 20);
    // Each struct is allocated on its own because libzip keeps its address until zip_close; the
    // elements of a plain vector would move as it grows.
    std::vector<std::unique_ptr<DeflatedSource>> sources;
    for (size_t n = 0; n < files.size(); ++n) {
        const SourceFile& f = files[n];
        sources.push_back(std::make_unique<DeflatedSource>(DeflatedSource {&deflater, n, f.mtime, 0, 0, {}}));
        zip_error_init(&sources.back()->error);
        zip_source_t* src = zip_source_function(za, deflatedSourceCallback, sources.back().get());
        if (!src)
            return abandon({ArchiveError::Unreadable, QDir::toNativeSeparators(sourceDir.filePath(f.entryName))});
        const zip_int64_t idx
            = zip_file_add(za, f.entryName.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // libzip takes over the source only when zip_file_add succeeds; until then it has to
            // be freed here.
            zip_source_free(src);
            return abandon({ArchiveError::Write, QDir::toNativeSeparators(archivePath)});
        }
        const zip_uint64_t i = zip_uint64_t(idx);
        // The contents are sealed only in zip_close; here libzip just notes the method, the
        // password and the Unix mode for the entry.
        if (zip_file_set_encryption(za, i, ZIP_EM_AES_256, request.password.toUtf8().constData()) != 0
            || zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | f.mode) << 16) != 0)
            return abandon({ArchiveError::Write, QDir::toNativeSeparators(archivePath)});
    }

    ZipProgress state {&progress};
    // Asks for a call at steps of half a percent, fine enough that whole percents are not skipped.
    // state has to stay alive through zip_close.
    zip_register_progress_callback_with_state(za, 0.005, zipProgress, nullptr, &state);
    // libzip writes everything to a temporary file beside the archive and renames it over
    // the archive only when all went well; a failure leaves an earlier archive untouched.
    if (zip_close(za) != 0) {
        const zip_error_t* e = zip_get_error(za);
        const int code = zip_error_code_zip(e);
        ArchiveResult r {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
        // The error code does not tell which entry failed, so the source folder is named. It must
        // be read before abandon, which discards the handle that holds it.
        if (code == ZIP_ER_READ || code == ZIP_ER_OPEN)
            r = {ArchiveError::Unreadable, QDir::toNativeSeparators(source)};
        return abandon(r);
    }
    if (!QFileInfo::exists(archivePath))
        return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
    // The archive opens with a password everyone may know: only its owner may read it.
    ::chmod(QFile::encodeName(archivePath).constData(), 0600);
    // Reports 100 unless libzip's own last call has already done so.
    if (progress && state.last != 100)
        progress(100);
    return {};
}

namespace {

// Judges the name after resolving its dots: "a/../b" counts as "b" and passes, "a/../../x" becomes
// "../x" and is refused, and "a/.." becomes "." and is refused as well. listEntries stores the
// same cleaned form, so what was checked is what is used.
bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    const QString clean = QDir::cleanPath(name);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(clean)
           && clean != QLatin1String(".");
}

bool isAes(zip_uint16_t method)
{
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// Discards instead of closing: these handles are used for reading, and nothing may be written
// back.
struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};

// A missing password counts as a wrong one; every other code from libzip is reported as damage.
ArchiveResult readFailure(int code)
{
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
        return {ArchiveError::WrongPassword, {}};
    return {ArchiveError::Damaged, {}};
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// lstat, so a link is seen as the link and never as what it points to.
bool linkStat(const QString& path, struct stat* st) { return ::lstat(encoded(path).constData(), st) == 0; }

// One entry as listEntries found it. The name is cleaned, so a folder has lost its trailing '/'
// and the directory flag alone tells it from a file.
struct Entry {
    zip_uint64_t index;
    QString name;
    zip_uint64_t size;
    bool directory;
    time_t mtime;
    // For a sealed entry this includes the salt, the verifier and the code.
    zip_uint64_t compressedSize = 0;
    zip_uint16_t method = ZIP_CM_STORE; // the compression under the sealing
    zip_uint16_t encryption = ZIP_EM_NONE;
    std::optional<zip_uint32_t> crc; // none when the archive leaves it to the code (AE-2)
};

// Every folder an entry needs, outermost first: "a/b/c.txt" needs "a" and "a/b".
QStringList foldersOf(const Entry& e)
{
    QStringList out;
    const QStringList parts = e.name.split(QLatin1Char('/'));
    const int n = e.directory ? parts.size() : parts.size() - 1;
    QString path;
    for (int i = 0; i < n; ++i) {
        path = i == 0 ? parts[0] : path + QLatin1Char('/') + parts[i];
        out << path;
    }
    return out;
}

// What is in the folder today must fit the archive: a folder where it needs one (never a
// link to one), a file or nothing where it holds a file, and the deepest existing folder
// on each way writable and on the staging folder's disk, so that every rename can work.
ArchiveResult checkTargets(const std::vector<Entry>& entries, const QString& dest, dev_t stagingDevice)
{
    QSet<QString> files;
    QSet<QString> folders;
    for (const Entry& e : entries) {
        // First the archive is compared with itself: if it holds a file "a" and also "a/b.txt",
        // "a" would have to be both file and folder.
        if (!e.directory)
            files.insert(e.name);
        for (const QString& f : foldersOf(e))
            folders.insert(f);
    }
    for (const QString& f : files) {
        if (folders.contains(f))
            return {ArchiveError::Clash, f};
    }

    const QDir destDir(dest);
    // Many files share a folder, so the verdict on each folder is kept and its disk and rights are
    // looked up once.
    QHash<QString, ArchiveResult> checkedFolders;
    // Walks down until something is missing and leaves the last existing folder in deepest. That
    // is the folder in which the first rename or mkdir will happen, so it is the one to test for
    // writing.
    auto checkFolderChain = [&](const QStringList& chain, QString* deepest) -> ArchiveResult {
        *deepest = dest;
        for (const QString& rel : chain) {
            const QString path = destDir.filePath(rel);
            struct stat st;
            if (!linkStat(path, &st)) {
                // Absence is fine, since the folder will be made. Any other error, such as no
                // right to look, would also stop the restore later.
                if (errno == ENOENT)
                    return {};
                return {ArchiveError::NotWritable, QDir::toNativeSeparators(path)};
            }
            // Moving files through a link would put them wherever it points, possibly outside the
            // destination.
            if (S_ISLNK(st.st_mode))
                return {ArchiveError::Link, QDir::toNativeSeparators(path)};
            if (!S_ISDIR(st.st_mode))
                return {ArchiveError::Clash, QDir::toNativeSeparators(path)};
            *deepest = path;
        }
        return {};
    };
    auto checkWritable = [&](const QString& folder) -> ArchiveResult {
        auto it = checkedFolders.constFind(folder);
        if (it != checkedFolders.constEnd())
            return *it;
        ArchiveResult r;
        struct stat st;
        // A rename works only within one file system and needs write and search rights on the
        // folder, not on the file.
        if (!linkStat(folder, &st) || st.st_dev != stagingDevice
            || ::access(encoded(folder).constData(), W_OK | X_OK) != 0)
            r = {ArchiveError::NotWritable, QDir::toNativeSeparators(folder)};
        checkedFolders.insert(folder, r);
        return r;
    };

    for (const Entry& e : entries) {
        QString deepest;
        const QStringList chain = foldersOf(e);
        ArchiveResult r = checkFolderChain(chain, &deepest);
        if (!r.ok())
            return r;
        if (e.directory) {
            // Nothing to write when it is there already; else it is made in the deepest one.
            if (deepest != destDir.filePath(e.name) && !(r = checkWritable(deepest)).ok())
                return r;
            continue;
        }
        const QString target = destDir.filePath(e.name);
        struct stat st;
        // A link at a file's own place is accepted, because keepAside renames the link itself and
        // leaves its target alone.
        if (linkStat(target, &st) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return {ArchiveError::Clash, QDir::toNativeSeparators(target)};
        if (!(r = checkWritable(deepest)).ok())
            return r;
    }
    return {};
}

// The moves of one restore, undone in reverse when a later one fails.
class Commit {
public:
    // Both roots lie in the staging folder: "new" holds the unpacked files, "old" receives the
    // ones they replace, each under its relative path.
    Commit(const QString& dest, const QString& staging)
        : m_dest(dest), m_newRoot(QDir(staging).filePath(QStringLiteral("new"))),
          m_oldRoot(QDir(staging).filePath(QStringLiteral("old")))
    {
    }
    QString stagedPath(const QString& rel) const { return QDir(m_newRoot).filePath(rel); }
    QString keptRoot() const { return m_oldRoot; }

    // Expects the folders outermost first, as mkdir makes a single level. Only folders made here
    // are recorded, so undo leaves those that were there before.
    bool makeFolders(const QStringList& chain)
    {
        for (const QString& rel : chain) {
            const QString path = QDir(m_dest).filePath(rel);
            struct stat st;
            if (linkStat(path, &st)) {
                if (!S_ISDIR(st.st_mode))
                    return false;
                continue;
            }
            if (::mkdir(encoded(path).constData(), 0777) != 0)
                return false;
            m_steps.push_back({Step::MadeFolder, path, {}});
        }
        return true;
    }

    // Moves what stands at the target aside; nothing there is no failure.
    bool keepAside(const QString& rel)
    {
        const QString target = QDir(m_dest).filePath(rel);
        struct stat st;
        if (!linkStat(target, &st))
            return errno == ENOENT;
        const QString aside = QDir(m_oldRoot).filePath(rel);
        // The subfolders are mirrored under "old", so "a/x.db" and "b/x.db" do not meet there.
        if (!QDir().mkpath(QFileInfo(aside).path())
            || std::rename(encoded(target).constData(), encoded(aside).constData()) != 0)
            return false;
        // Recorded after the rename has worked; undo would otherwise try to reverse a move that
        // never happened.
        m_steps.push_back({Step::Kept, target, aside});
        return true;
    }

    bool place(const QString& rel)
    {
        const QString target = QDir(m_dest).filePath(rel);
        const QString staged = stagedPath(rel);
        if (std::rename(encoded(staged).constData(), encoded(target).constData()) != 0)
            return false;
        m_steps.push_back({Step::Placed, target, staged});
        return true;
    }

    // True when every step was undone.
    bool undo()
    {
        bool all = true;
        // Backwards, so a restored file leaves its place before the old one returns, and a folder
        // is empty again by the time it is removed.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            switch (it->kind) {
            case Step::Placed:
                // The rename stands before "&& all" on purpose: the other way round, one failure
                // would skip all later steps.
                all = std::rename(encoded(it->target).constData(), encoded(it->other).constData()) == 0 && all;
                break;
            case Step::Kept:
                all = std::rename(encoded(it->other).constData(), encoded(it->target).constData()) == 0 && all;
                break;
            case Step::MadeFolder:
                // rmdir removes only an empty folder. If something else has appeared in it, the
                // folder stays and undo returns false.
                all = ::rmdir(encoded(it->target).constData()) == 0 && all;
                break;
            }
        }
        m_steps.clear();
        return all;
    }

private:
    // other is the staged path for Placed and the path under "old" for Kept; MadeFolder leaves it
    // empty.
    struct Step {
        enum Kind { MadeFolder, Kept, Placed } kind;
        QString target;
        QString other;
    };
    QString m_dest;
    QString m_newRoot;
    QString m_oldRoot;
    std::vector<Step> m_steps;
};

// Lines of an INI file, split into the other sections' and those of the sections of that
// name (their headers included).
void splitSection(const QByteArray& text, const QByteArray& section, QByteArrayList* others, QByteArrayList* own)
{
    // Lines before the first header count as outside. For "[Database]" the closing bracket is at
    // 9, so mid(1, 8) gives "Database"; the comparison is case-sensitive. Lines are stored
    // untrimmed, so their original text survives.
    bool inside = false;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith('['))
            inside = t.mid(1, t.indexOf(']') - 1).trimmed() == section;
        (inside ? own : others)->append(line);
    }
}

// Gives the restored INI file at staged the section of the folder's current file, or none
// when that has none; everything else of the restored file stays as it was.
bool keepOwnSection(const QString& staged, const QString& current, const QString& section)
{
    QFile in(staged);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // dropped takes the archive's own copy of the section, which is not written back. Other
    // sections of the current file are likewise ignored.
    QByteArrayList restored, dropped, currentOther, currentOwn;
    splitSection(in.readAll(), section.toUtf8(), &restored, &dropped);
    in.close();
    QFile cur(current);
    if (cur.open(QIODevice::ReadOnly))
        splitSection(cur.readAll(), section.toUtf8(), &currentOther, &currentOwn);
    // Neither file has the section, so the restored one is left byte for byte.
    if (dropped.isEmpty() && currentOwn.isEmpty())
        return true;
    // Trailing blank lines go before the section is appended; they would otherwise pile up with
    // each backup and restore.
    while (!restored.isEmpty() && restored.last().trimmed().isEmpty())
        restored.removeLast();
    QByteArray text = restored.join('\n');
    if (!currentOwn.isEmpty()) {
        while (!currentOwn.isEmpty() && currentOwn.last().trimmed().isEmpty())
            currentOwn.removeLast();
        // The kept section ends up last in the file, after one blank line, wherever it stood
        // before.
        text += "\n\n" + currentOwn.join('\n');
    }
    text += '\n';
    QFile out(staged);
    // flush is part of the answer because a full disk may show only when the buffered text is
    // really written. Only the staged copy is at risk here.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size() && out.flush();
}

// The files besides databases that a safety copy takes, matched by name at the top of the folder.
const QStringList& ownTextFiles()
{
    static const QStringList names {QStringLiteral("dalora.ini"), QStringLiteral("yedekleme.dat"),
                                    QStringLiteral("yedekleme.lst")};
    return names;
}

} // namespace

// Year first and fixed widths, so sorting by name is sorting by time; the pruning in
// KeepSafetyCopy relies on it.
QString SafetyCopyName(const QDateTime& moment) { return moment.toString(QStringLiteral("yyyy-MM-dd_HH.mm.ss")); }

// Copies the databases and the known text files at the top of the folder into a new subfolder,
// then deletes the oldest copies beyond the limit. Both output pointers may be null. On failure
// the new copy is removed and the older ones remain.
bool KeepSafetyCopy(const QString& folder, const QString& name, QString* failedFile, QString* made)
{
    const QDir root(QDir(folder).filePath(SafetyCopyFolderName));
    QString target = root.filePath(name);
    // Two restores within one second keep both copies.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = root.filePath(name + QLatin1Char('-') + QString::number(n));
    if (!QDir().mkpath(target)) {
        if (failedFile)
            *failedFile = QDir::toNativeSeparators(target);
        return false;
    }
    ::chmod(encoded(root.path()).constData(), 0700);
    ::chmod(encoded(target).constData(), 0700);

    const QDir source(folder);
    for (const QFileInfo& info : source.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isSymLink())
            continue;
        const QString from = info.absoluteFilePath();
        const QString to = QDir(target).filePath(info.fileName());
        bool ok = true;
        // A database is copied as a snapshot, since its newest data may still be in the WAL beside
        // it.
        if (IsSqliteDatabase(from)) {
            ok = SnapshotDatabase(from, to, nullptr);
        } else if (ownTextFiles().contains(info.fileName())) {
            ok = QFile::copy(from, to);
        } else {
            continue;
        }
        if (!ok) {
            if (failedFile)
                *failedFile = QDir::toNativeSeparators(from);
            // Half a copy would pass for a whole one later.
            QDir(target).removeRecursively();
            return false;
        }
        ::chmod(encoded(to).constData(), 0600);
    }

    // Done last, so an attempt that fails costs no older copy. The names sort oldest first: with a
    // limit of 5 and 7 copies present, the first two are deleted.
    QStringList copies = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    while (copies.size() > SafetyCopiesKept)
        QDir(root.filePath(copies.takeFirst())).removeRecursively();
    if (made)
        *made = target;
    return true;
}

namespace {

// The archive's entries to restore, in its order, with the bytes they hold; every name is
// checked to stay inside the destination and every file to be sealed with the password.
ArchiveResult listEntries(zip_t* za, const RestoreRequest& request, std::vector<Entry>& entries, zip_uint64_t& total)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    bool anyFile = false;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return {ArchiveError::Damaged, {}};
        const QString name = QString::fromUtf8(st.name);
        // Names and sealing are tested before skippedEntries is looked at, so one bad entry stops
        // the restore even if it would have been skipped.
        if (!isSafeEntryName(name))
            return {ArchiveError::UnsafeEntry, name};
        // The trailing '/' is how ZIP marks a folder; it is read from the raw name, as cleaning
        // removes it.
        const bool dir = name.endsWith(QLatin1Char('/'));
        // A folder entry carries no data; every file must be sealed with the password.
        if (!dir && !((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && isAes(st.encryption_method)))
            return {ArchiveError::NotEncrypted, name};
        anyFile = anyFile || !dir;
        const QString clean = QDir::cleanPath(name);
        // Compared in cleaned form, so the request must give its names without "./" or a trailing
        // '/'.
        if (request.skippedEntries.contains(clean))
            continue;
        Entry e {zip_uint64_t(i),
                 clean,
                 (st.valid & ZIP_STAT_SIZE) ? st.size : 0,
                 dir,
                 (st.valid & ZIP_STAT_MTIME) ? st.mtime : time_t(0),
                 0,
                 ZIP_CM_STORE,
                 ZIP_EM_NONE,
                 std::nullopt};
        e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        // An unknown method becomes a value that ownReader does not accept, which sends the entry
        // to libzip.
        e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : zip_uint16_t(0xffff);
        e.encryption = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) ? st.encryption_method : ZIP_EM_UNKNOWN;
        // An AE-2 entry stores no checksum (zero); its code stands for it.
        if ((st.valid & ZIP_STAT_CRC) && st.crc != 0)
            e.crc = st.crc;
        entries.push_back(e);
        // The size the archive states, used for the progress bar. Held entries are included, as
        // they are unpacked too.
        total += entries.back().size;
    }
    // An archive without a single file, empty or holding just folders, does not count as a sealed
    // backup. Skipped files do count here.
    if (!anyFile)
        return {ArchiveError::NotEncrypted, QDir::toNativeSeparators(request.archivePath)};
    return {};
}

// A restored file gets the permissions and the time its entry was archived with.
void giveAttributes(zip_t* za, const Entry& e, const QString& staged)
{
    // Called after the file is closed, since later writes would change its time again. A missing
    // or zero mode leaves the owner-only rights it was created with, and just the nine permission
    // bits are taken over.
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, e.index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX
        && ((attributes >> 16) & 0777) != 0)
        ::chmod(encoded(staged).constData(), mode_t((attributes >> 16) & 0777));
    if (e.mtime > 0) {
        struct timeval times[2] = {{e.mtime, 0}, {e.mtime, 0}};
        ::utimes(encoded(staged).constData(), times);
    }
}

// One file of the archive read into its staged place, checked against its checksum, with
// its permissions and time. read(n) is told of every n bytes read.
ArchiveResult extractEntry(zip_t* za, const Entry& e, const QString& staged, const QString& dest, QByteArray& buffer,
                           const std::function<void(zip_uint64_t)>& read)
{
    // Returns Staging for trouble with the disk and, through readFailure, WrongPassword or Damaged
    // for trouble with the archive. A file left half written stays in the staging folder and goes
    // with it.
    if (!QDir().mkpath(QFileInfo(staged).path()))
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    zip_file_t* zf = zip_fopen_index(za, e.index, 0);
    if (!zf)
        return readFailure(zip_error_code_zip(zip_get_error(za)));
    QFile out(staged);
    // Readable by the owner alone while it is being filled; giveAttributes sets the final rights.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        zip_fclose(zf);
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    }
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            // The error lives in the file handle and has to be read before zip_fclose frees it.
            const ArchiveResult r = readFailure(zip_error_code_zip(zip_file_get_error(zf)));
            zip_fclose(zf);
            return r;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            zip_fclose(zf);
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
        }
        read(zip_uint64_t(n));
    }
    const int closeError = zip_fclose(zf);
    if (closeError != 0)
        return readFailure(closeError);
    if (!out.flush())
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    out.close();

    giveAttributes(za, e, staged);
    return {};
}

// Our own reader takes the AES-sealed entries that are stored or deflated (all of ours):
// OpenSSL's AES and HMAC, zlib's inflate, one entry per core. Anything else goes through
// libzip.
bool ownReader(const Entry& e)
{
    return isAes(e.encryption) && (e.method == ZIP_CM_STORE || e.method == ZIP_CM_DEFLATE);
}

// The strength numbers of the AES extra field, which DeriveKeys and SaltSize take. The default
// stands for AES-256 and relies on ownReader having let only AES entries through.
int aesStrength(zip_uint16_t method)
{
    switch (method) {
    case ZIP_EM_AES_128:
        return 1;
    case ZIP_EM_AES_192:
        return 2;
    default:
        return 3;
    }
}

// Reads exactly size bytes, since zip_fread may deliver fewer at a time. An early end of the data
// is a failure, not a short result.
bool readRaw(zip_file_t* zf, unsigned char* to, zip_uint64_t size)
{
    while (size > 0) {
        const zip_int64_t n = zip_fread(zf, to, size);
        if (n <= 0)
            return false;
        to += n;
        size -= zip_uint64_t(n);
    }
    return true;
}

struct ZipFileCloser {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Entries inflated in one piece: each at most WholeLimit of sealed and plain bytes together,
// and all the workers' at once within WholeBudget; larger ones are inflated as a stream, so a
// restore's memory does not grow with the files it holds.
constexpr qint64 WholeLimit = qint64(8) << 20;
// Enough for eight entries of the largest whole size at once; a worker that finds too little left
// streams its entry instead of waiting.
constexpr qint64 WholeBudget = qint64(64) << 20;
// What a worker's buffer keeps between entries; the rest is let go after each.
constexpr size_t KeptBuffer = size_t(1) << 20;

// Takes bytes from budget if that much is left.
bool reserve(std::atomic<qint64>& budget, qint64 bytes)
{
    // A failed exchange loads the current value into left, so the loop tests again with fresh
    // numbers. With 10 left and two workers wanting 8, one gets it and the other sees 2 and gives
    // up. Whoever succeeds must add the same amount back.
    qint64 left = budget.load();
    while (left >= bytes) {
        if (budget.compare_exchange_weak(left, left - bytes))
            return true;
    }
    return false;
}

// A worker's buffer, grown as entries need and not cleared: hundreds of small files would
// otherwise each allocate and clear their memory.
struct Buffer {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0;
    // Growing throws the old content away, and the returned pointer holds only until the next take
    // or trim.
    unsigned char* take(size_t n)
    {
        if (n > capacity || !data) {
            data.reset(new unsigned char[std::max<size_t>(n, 1)]);
            capacity = std::max<size_t>(n, 1);
        }
        return data.get();
    }
    void trim()
    {
        if (capacity > KeptBuffer) {
            data.reset();
            capacity = 0;
        }
    }
};

// One set for each worker thread, so no locking is needed.
struct WorkerBuffers {
    std::vector<unsigned char> in, inflated; // for streaming
    Buffer sealed, plain;                    // for entries inflated in one piece
};

// Ends zlib's state on every way out, but only after inflateInit2 has succeeded, which open
// records.
struct Inflater {
    z_stream z {};
    bool open = false;
    ~Inflater()
    {
        if (open)
            inflateEnd(&z);
    }
};

// n sealed bytes read, added to the code and deciphered in place.
bool readSealed(zip_file_t* zf, zipaes::Mac& mac, zipaes::CounterCipher& cipher, unsigned char* to, size_t n)
{
    // The code covers the sealed bytes, so it must see them before the cipher overwrites them in
    // place.
    return readRaw(zf, to, n) && mac.add(to, n) && cipher.apply(to, n);
}

// Whether the code stored after the sealed data is the one of what was read.
bool codeMatches(zip_file_t* zf, zipaes::Mac& mac)
{
    // Works only after the whole payload has been read, because the stored code is the next thing
    // in the stream.
    QByteArray code(zipaes::MacSize, Qt::Uninitialized);
    return readRaw(zf, reinterpret_cast<unsigned char*>(code.data()), zipaes::MacSize)
           && zipaes::SameCode(mac.finish(), code);
}

// The sealed data of a deflated entry, payload bytes after the salt and verifier, read and
// checked whole, inflated in one call and written to out.
ArchiveResult extractWhole(zip_file_t* zf, const Entry& e, zip_uint64_t payload, zipaes::CounterCipher& cipher,
                           zipaes::Mac& mac, QFile& out, const QString& dest,
                           const std::function<void(zip_uint64_t)>& read, const std::atomic<bool>& stop, bool* stopped,
                           WorkerBuffers& buffers)
{
    const ArchiveResult damaged {ArchiveError::Damaged, {}};
    constexpr size_t Chunk = size_t(4) << 20;
    unsigned char* const in = buffers.sealed.take(size_t(payload));
    for (zip_uint64_t at = 0; at < payload;) {
        // A stopped run returns an empty, successful-looking result; the caller has to look at
        // *stopped first.
        if (stop) {
            *stopped = true;
            return {};
        }
        const size_t n = size_t(std::min<zip_uint64_t>(payload - at, Chunk));
        if (!readSealed(zf, mac, cipher, in + at, n))
            return damaged;
        at += n;
    }
    // The code is checked before anything of the entry is inflated.
    if (!codeMatches(zf, mac))
        return damaged;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    if (!d)
        return damaged;
    // The buffer has exactly the stated size. A stream that yields more makes libdeflate fail, and
    // one that yields less is caught by comparing produced with e.size.
    unsigned char* const plain = buffers.plain.take(size_t(e.size));
    size_t used = 0, produced = 0;
    // Bytes after the end of the deflate stream are covered by the code and left aside.
    if (libdeflate_deflate_decompress_ex(d.get(), in, size_t(payload), plain, size_t(e.size), &used, &produced)
            != LIBDEFLATE_SUCCESS
        || produced != e.size || (e.crc && *e.crc != zip_uint32_t(libdeflate_crc32(0, plain, produced))))
        return damaged;
    for (size_t at = 0; at < produced;) {
        if (stop) {
            *stopped = true;
            return {};
        }
        const size_t n = std::min(produced - at, Chunk);
        if (out.write(reinterpret_cast<const char*>(plain + at), qint64(n)) != qint64(n))
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
        at += n;
        read(n);
    }
    return {};
}

// One AES-sealed entry read raw, its password verifier, code (HMAC), size and checksum
// checked, into its staged place. Sets *stopped, and writes nothing more, once stop is set.
// A small deflated entry (within WholeLimit and what is left of budget) is read whole, checked,
// then inflated in one call, which is much quicker than inflating a stream; others are
// inflated chunk by chunk.
ArchiveResult extractSealed(zip_t* za, const Entry& e, const QByteArray& password, const QString& staged,
                            const QString& dest, const std::function<void(zip_uint64_t)>& read,
                            const std::atomic<bool>& stop, bool* stopped, WorkerBuffers& buffers,
                            std::atomic<qint64>& budget)
{
    using namespace zipaes;
    const ArchiveResult damaged {ArchiveError::Damaged, {}};
    // Follows the layout NewArchiveWriter::add writes: salt, verifier, sealed data, code.
    const int strength = aesStrength(e.encryption);
    const int saltSize = SaltSize(strength);
    const zip_uint64_t overhead = zip_uint64_t(saltSize + VerifierSize + MacSize);
    // Also keeps the subtraction that gives payload from wrapping round to a huge number.
    if (e.compressedSize < overhead)
        return damaged;
    // ZIP_FL_ENCRYPTED makes libzip hand over the stored bytes, still sealed and compressed.
    std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za, e.index, ZIP_FL_ENCRYPTED));
    if (!zf)
        return readFailure(zip_error_code_zip(zip_get_error(za)));
    QByteArray head(saltSize + VerifierSize, Qt::Uninitialized);
    if (!readRaw(zf.get(), reinterpret_cast<unsigned char*>(head.data()), zip_uint64_t(head.size())))
        return damaged;
    Keys keys;
    if (!DeriveKeys(password, head.left(saltSize), strength, &keys))
        return damaged;
    // Catches a wrong password before any data is read. The verifier is short and may match by
    // chance; then the code fails at the end and the entry is reported as damaged.
    if (!SameCode(keys.verifier, head.right(VerifierSize)))
        return {ArchiveError::WrongPassword, {}};
    CounterCipher cipher(keys.cipherKey);
    Mac mac(keys.macKey);
    if (!cipher.ok() || !mac.ok())
        return damaged;

    QFile out(staged);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    const auto put = [&](const unsigned char* data, size_t n) {
        return out.write(reinterpret_cast<const char*>(data), qint64(n)) == qint64(n);
    };
    // The steps common to both ways of reading. The file is closed before giveAttributes, so that
    // the archived time stays.
    const auto finish = [&]() -> ArchiveResult {
        zf.reset();
        if (!out.flush())
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
        out.close();
        giveAttributes(za, e, staged);
        return {};
    };

    const bool deflated = e.method == ZIP_CM_DEFLATE;
    const zip_uint64_t payload = e.compressedSize - overhead;
    const zip_uint64_t whole = payload + e.size;
    // Each size is tested on its own as well as in the sum, since a sum of huge stated sizes could
    // wrap to a small one. 2 MiB sealed with 5 MiB plain is done whole; 3 with 6 is streamed.
    // reserve comes last, so budget is taken only when the other tests hold.
    if (deflated && payload <= zip_uint64_t(WholeLimit) && e.size <= zip_uint64_t(WholeLimit)
        && whole <= zip_uint64_t(WholeLimit) && reserve(budget, qint64(whole))) {
        const ArchiveResult r
            = extractWhole(zf.get(), e, payload, cipher, mac, out, dest, read, stop, stopped, buffers);
        // Returned whatever the outcome, before any return below, or later entries would find the
        // budget shrunk.
        budget += qint64(whole);
        buffers.sealed.trim();
        buffers.plain.trim();
        if (!r.ok() || *stopped)
            return r;
        return finish();
    }
    std::vector<unsigned char>& in = buffers.in;
    std::vector<unsigned char>& inflated = buffers.inflated;
    Inflater inflater;
    if (deflated) {
        // Negative window bits mean raw deflate without zlib's header and trailer, the form ZIP
        // stores.
        if (inflateInit2(&inflater.z, -MAX_WBITS) != Z_OK)
            return damaged;
        inflater.open = true;
    }
    constexpr size_t Chunk = size_t(1) << 20;
    if (in.size() < Chunk)
        in.resize(Chunk);
    if (deflated && inflated.size() < 2 * Chunk)
        inflated.resize(2 * Chunk);
    // libdeflate's checksum uses the processor's carry-less multiply, several times zlib's speed.
    quint32 crc = 0;
    zip_uint64_t written = 0;
    // A stored entry has no end marker and counts as ended from the start; a deflated one must
    // reach Z_STREAM_END.
    bool ended = !deflated;
    for (zip_uint64_t left = payload; left > 0;) {
        if (stop) {
            *stopped = true;
            return {};
        }
        const size_t n = size_t(std::min<zip_uint64_t>(left, Chunk));
        if (!readSealed(zf.get(), mac, cipher, in.data(), n))
            return damaged;
        left -= n;
        if (!deflated) {
            crc = libdeflate_crc32(crc, in.data(), n);
            if (!put(in.data(), n))
                return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
            written += n;
            read(n);
            continue;
        }
        // Bytes after the end of the deflate stream are covered by the code and left aside.
        inflater.z.next_in = in.data();
        inflater.z.avail_in = uInt(n);
        // Empties the inflater for this chunk. Input that grows to 5 MiB leaves in rounds of 2, 2
        // and 1 MiB.
        while (!ended) {
            inflater.z.next_out = inflated.data();
            inflater.z.avail_out = uInt(inflated.size());
            const int rc = inflate(&inflater.z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return damaged;
            const size_t produced = inflated.size() - inflater.z.avail_out;
            if (produced > 0) {
                crc = libdeflate_crc32(crc, inflated.data(), produced);
                if (!put(inflated.data(), produced))
                    return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
                written += produced;
                read(produced);
            }
            // Room left and no input left means zlib needs the next chunk. A completely filled
            // buffer goes round again, as more output may be waiting inside.
            if (inflater.z.avail_out != 0 && inflater.z.avail_in == 0)
                break;
            if (rc == Z_BUF_ERROR && produced == 0)
                break;
        }
    }
    // Here the checks come after the bytes are written, which is acceptable because the file is
    // still in staging and a failure keeps it from being moved.
    if (!codeMatches(zf.get(), mac) || !ended || written != e.size || (e.crc && *e.crc != zip_uint32_t(crc)))
        return damaged;
    return finish();
}

// Extracts the files of the archive into their staged places on every core, the biggest
// first; progress(bytes) is told on this thread how many bytes are out so far. A failure
// stops the others; the one of the entry first in the archive is returned.
ArchiveResult extractAll(const QString& archivePath, const QByteArray& password, const std::vector<const Entry*>& files,
                         const std::function<QString(const Entry&)>& stagedPath, const QString& dest,
                         const std::function<void(zip_uint64_t)>& progress)
{
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Starting with the biggest avoids one long file running alone at the end while the other
    // cores idle.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a]->compressedSize > files[b]->compressedSize; });
    std::atomic<size_t> next {0};
    std::atomic<bool> stop {false};
    std::atomic<zip_uint64_t> done {0};
    std::atomic<qint64> budget {WholeBudget};
    // Indexed by place in files, not by working order. Each worker writes only the slots of the
    // entries it took, so no lock is needed.
    std::vector<std::optional<ArchiveResult>> results(files.size());
    // No more threads than files: 8 cores and 3 files make 3. At least one runs even when there is
    // nothing to unpack.
    const int threads
        = int(std::clamp<size_t>(size_t(qMax(1, QThread::idealThreadCount())), 1, qMax<size_t>(1, files.size())));
    std::mutex mutex;
    std::condition_variable finished;
    int running = threads;
    const auto work = [&] {
        // A handle of its own: libzip's are not to be shared between threads.
        int zerr = 0;
        std::unique_ptr<zip_t, ZipCloser> za(zip_open(encoded(archivePath).constData(), ZIP_RDONLY, &zerr));
        if (za)
            zip_set_default_password(za.get(), password.constData());
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        WorkerBuffers buffers;
        const std::function<void(zip_uint64_t)> counted = [&](zip_uint64_t n) { done += n; };
        // The atomic counter hands each position to one worker.
        for (size_t k = next++; k < order.size() && !stop; k = next++) {
            const Entry& e = *files[order[k]];
            // Stays Damaged when this worker could not open the archive, so the failure is
            // reported instead of passing unnoticed.
            ArchiveResult r {ArchiveError::Damaged, {}};
            bool stopped = false;
            if (za && ownReader(e))
                r = extractSealed(za.get(), e, password, stagedPath(e), dest, counted, stop, &stopped, buffers, budget);
            else if (za)
                r = extractEntry(za.get(), e, stagedPath(e), dest, buffer, counted);
            // An entry cut short gets no result; the failure that set stop is in another slot.
            if (stopped)
                break;
            results[order[k]] = r;
            if (!r.ok())
                stop = true;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            // Wakes after 50 ms at the latest, which sets the pace of the progress reports. The
            // lock is let go during the callback, so workers can sign off meanwhile.
            finished.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            progress(done);
            lock.lock();
        }
    }
    for (std::thread& w : workers)
        w.join();
    // Read after the joins, when no worker can still be writing. Scanning by index makes the
    // reported failure independent of which thread was faster, among those recorded.
    for (const std::optional<ArchiveResult>& r : results) {
        if (r && !r->ok())
            return *r;
    }
    return {};
}

} // namespace

// Runs in stages: list and check the entries, unpack everything to staging, call steps.checked,
// make the safety copy, call steps.keptSafe, move the files in, call steps.placed. Up to the moves
// a failure just drops the staging folder; from there on it must go through Commit's undo.
ArchiveResult RestoreArchive(const RestoreRequest& request, const ProgressFunction& progress, const RestoreSteps& steps)
{
    const QString dest = cleanAbsolute(request.destinationFolder);
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> za(
        zip_open(encoded(request.archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za)
        return {ArchiveError::Damaged, {}};
    zip_set_default_password(za.get(), request.password.toUtf8().constData());

    std::vector<Entry> entries;
    zip_uint64_t total = 0;
    if (ArchiveResult r = listEntries(za.get(), request, entries, total); !r.ok())
        return r;

    // Made inside the destination, so moving files in is a plain rename on the same disk. It
    // deletes itself on return, along with the replaced files under "old".
    QTemporaryDir staging(QDir(dest).filePath(StagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    struct stat stagingStat;
    if (!linkStat(staging.path(), &stagingStat))
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    // Held files are unpacked and checked like the rest but not moved into place; the steps
    // receive their staged paths.
    std::vector<Entry> held;
    for (auto it = entries.begin(); it != entries.end();) {
        if (!it->directory && steps.heldEntries.contains(it->name)) {
            held.push_back(*it);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    // Done before unpacking, so a conflict shows before the long work starts.
    if (ArchiveResult r = checkTargets(entries, dest, stagingStat.st_dev); !r.ok())
        return r;

    Commit commit(dest, staging.path());
    int lastPercent = -1;
    auto report = [&](int percent) {
        if (percent != lastPercent && progress) {
            lastPercent = percent;
            progress(percent);
        }
    };
    // Reading and checking take the bar to 90; putting the files in place the rest.
    constexpr int ReadShare = 90;
    report(0);
    // Stops at 89, leaving 90 for when the checks are through: 500 of 1000 bytes show 44. qMin
    // covers an archive that yields more than its stated sizes.
    const auto onRead = [&](zip_uint64_t done) {
        if (total > 0)
            report(qMin(ReadShare - 1, int(double(done) / double(total) * (ReadShare - 1))));
    };
    // Pointers into entries and held, so neither vector may change from here on.
    std::vector<const Entry*> files;
    for (const std::vector<Entry>* list : {&entries, &held}) {
        for (const Entry& e : *list) {
            if (e.directory)
                continue;
            // extractSealed does not create folders itself, so they are made here before the
            // workers start.
            if (!QDir().mkpath(QFileInfo(commit.stagedPath(e.name)).path()))
                return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
            files.push_back(&e);
        }
    }
    if (ArchiveResult r = extractAll(
            request.archivePath, request.password.toUtf8(), files,
            [&](const Entry& e) { return commit.stagedPath(e.name); }, dest, onRead);
        !r.ok())
        return r;

    // Everything read back with the right password and checksums.
    RestoreSteps::Held heldFiles;
    for (const Entry& e : held)
        heldFiles.insert(e.name, commit.stagedPath(e.name));
    // Can still refuse when the destination's files are as they were.
    if (steps.checked) {
        if (ArchiveResult r = steps.checked(heldFiles); !r.ok())
            return r;
    }
    for (const Entry& e : entries) {
        if (!e.directory && e.name == QLatin1String("dalora.ini")
            && !keepOwnSection(commit.stagedPath(e.name), QDir(dest).filePath(e.name), QStringLiteral("Database")))
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    }
    // Keep a copy of today's data, then put the archive's files in place.
    QString safetyCopy;
    // Made from the untouched folder, just before the moves. safetyCopy stays empty when no copy
    // was asked for, and keptSafe is then given the empty string.
    if (!request.safetyCopyFolder.isEmpty()) {
        QString failed;
        if (!KeepSafetyCopy(dest, request.safetyCopyFolder, &failed, &safetyCopy))
            return {ArchiveError::SafetyCopy, failed};
    }
    if (steps.keptSafe) {
        if (ArchiveResult r = steps.keptSafe(safetyCopy); !r.ok())
            return r;
    }
    report(ReadShare);

    QSet<QString> names;
    for (const Entry& e : entries)
        names.insert(e.name);
    auto giveUp = [&](const QString& at) -> ArchiveResult {
        // With everything undone this is an ordinary failed move. Otherwise the staging folder
        // must survive, as it may hold the only copies of the replaced files, and the message
        // points there.
        if (commit.undo())
            return {ArchiveError::Move, QDir::toNativeSeparators(at)};
        // The replaced files stay where they were kept, for the user to take back.
        staging.setAutoRemove(false);
        return {ArchiveError::Incomplete, QDir::toNativeSeparators(commit.keptRoot())};
    };
    const QDir destDir(dest);
    size_t placed = 0;
    for (const Entry& e : entries) {
        const QString target = destDir.filePath(e.name);
        if (!commit.makeFolders(foldersOf(e)))
            return giveUp(target);
        if (e.directory)
            continue;
        // Asked while the file is still at its staged path; place moves it away.
        const bool database = IsSqliteDatabase(commit.stagedPath(e.name));
        if (!commit.keepAside(e.name) || !commit.place(e.name))
            return giveUp(target);
        if (database) {
            // A journal of the replaced database would be played into the restored one.
            for (const char* suffix : companionSuffixes) {
                // A companion the archive brings itself is left to its own entry, which moves the
                // old one aside; otherwise one already placed could be taken away again.
                if (!names.contains(e.name + QLatin1String(suffix))
                    && !commit.keepAside(e.name + QLatin1String(suffix)))
                    return giveUp(target + QLatin1String(suffix));
            }
        }
        // Runs from 90 to at most 99: with 10 entries and 5 files placed it shows 94. Folder
        // entries count in the divisor but do not advance it.
        report(ReadShare + int(9.0 * double(++placed) / double(entries.size())));
    }
    if (steps.placed) {
        // The last step that can refuse. After a full undo its own error is passed on, as the
        // folder is back to its former state.
        if (const ArchiveResult r = steps.placed(heldFiles); !r.ok()) {
            if (commit.undo())
                return r;
            staging.setAutoRemove(false);
            return {ArchiveError::Incomplete, QDir::toNativeSeparators(commit.keptRoot())};
        }
    }
    report(100);
    return {};
}

} // namespace backup
