#include "backup/deflater.h"

#include <QFile>

#include <zlib.h>

namespace backup {
namespace {

constexpr qint64 PieceSize = 1 << 20;
constexpr qint64 WindowSize = 32 << 10;

// Whether a piece would not shrink: samples from its start, middle and end, deflated fast,
// all stay within 2 % of their size. Such data (pictures, archives, encrypted files) cost
// deflate as much time as text and come out as stored blocks anyway, so they are stored at
// once; a piece with anything to gain is deflated as usual.
bool incompressible(const Bytef* data, qint64 length)
{
    constexpr qint64 Sample = 8 << 10;
    if (length < 4 * Sample)
        return false;
    Bytef out[Sample + 1024];
    for (const qint64 at : {qint64(0), (length - Sample) / 2, length - Sample}) {
        uLongf size = sizeof out;
        if (compress2(out, &size, data + at, uLong(Sample), 1) != Z_OK || size < uLongf(Sample * 98 / 100))
            return false;
    }
    return true;
}

} // namespace

ParallelDeflater::ParallelDeflater(std::vector<Input> files, int level, int threads, qint64 aheadBytes)
    : m_files(std::move(files)), m_state(m_files.size()), m_level(level), m_aheadBytes(aheadBytes)
{
    for (size_t f = 0; f < m_files.size(); ++f) {
        m_firstJob.push_back(m_jobs.size());
        const qint64 size = m_files[f].size;
        qint64 offset = 0;
        do {
            const qint64 length = qMin(PieceSize, size - offset);
            m_jobs.push_back({f, offset, length, offset + length >= size});
            offset += length;
        } while (offset < size);
        const size_t count = m_jobs.size() - m_firstJob.back();
        m_state[f].pieces.resize(count);
        m_state[f].pieceCrcs.resize(count);
        m_state[f].pieceLengths.resize(count);
        m_state[f].piecesLeft = count;
    }
    for (int i = 0; i < qMax(1, threads); ++i)
        m_workers.emplace_back([this] { work(); });
}

ParallelDeflater::~ParallelDeflater()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void ParallelDeflater::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Pieces of the file being written, and of the next ones while memory allows.
        m_changed.wait(lock, [this] {
            return m_stop || m_nextJob >= m_jobs.size() || m_jobs[m_nextJob].file <= m_wanted || m_held < m_aheadBytes;
        });
        if (m_stop || m_nextJob >= m_jobs.size())
            return;
        const Job job = m_jobs[m_nextJob++];
        lock.unlock();
        QByteArray out;
        quint32 crc = 0;
        const bool ok = deflatePiece(job, &out, &crc);
        lock.lock();
        FileState& s = m_state[job.file];
        const size_t piece = size_t(job.offset / PieceSize);
        s.failed = s.failed || !ok;
        s.pieces[piece] = std::move(out);
        s.pieceCrcs[piece] = crc;
        s.pieceLengths[piece] = job.length;
        s.compressed += s.pieces[piece].size();
        m_held += s.pieces[piece].size();
        --s.piecesLeft;
        m_changed.notify_all();
    }
}

bool ParallelDeflater::deflatePiece(const Job& job, QByteArray* out, quint32* crc)
{
    QFile file(m_files[job.file].path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 primed = qMin(WindowSize, job.offset);
    if (!file.seek(job.offset - primed))
        return false;
    const QByteArray input = file.read(primed + job.length);
    if (input.size() != primed + job.length)
        return false;
    const auto* data = reinterpret_cast<const Bytef*>(input.constData());
    *crc = quint32(crc32(0L, data + primed, uInt(job.length)));

    z_stream z {};
    const int level = incompressible(data + primed, job.length) ? 0 : m_level;
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    if (primed > 0 && deflateSetDictionary(&z, data, uInt(primed)) != Z_OK) {
        deflateEnd(&z);
        return false;
    }
    out->resize(qsizetype(deflateBound(&z, uLong(job.length)) + 64));
    z.next_in = const_cast<Bytef*>(data + primed);
    z.avail_in = uInt(job.length);
    // The last piece ends the stream; the others end on a byte boundary, ready to be joined.
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc = Z_OK;
    qsizetype written = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out->data() + written);
        z.avail_out = uInt(out->size() - written);
        rc = deflate(&z, flush);
        written = out->size() - qsizetype(z.avail_out);
        if (rc == Z_STREAM_ERROR)
            break;
        if (z.avail_out != 0 && (job.last ? rc == Z_STREAM_END : z.avail_in == 0))
            break;
        out->resize(out->size() * 2);
    }
    deflateEnd(&z);
    out->resize(written);
    return rc != Z_STREAM_ERROR;
}

bool ParallelDeflater::wait(size_t file)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (file > m_wanted || m_wanted == 0) {
        m_wanted = qMax(m_wanted, file);
        m_changed.notify_all();
    }
    FileState& s = m_state[file];
    m_changed.wait(lock, [&s] { return s.piecesLeft == 0; });
    if (!s.failed && !s.combined) {
        quint32 crc = 0;
        for (size_t i = 0; i < s.pieces.size(); ++i)
            crc = i == 0 ? s.pieceCrcs[0] : quint32(crc32_combine(crc, s.pieceCrcs[i], s.pieceLengths[i]));
        s.crc = crc;
        s.combined = true;
    }
    return !s.failed;
}

const std::vector<QByteArray>& ParallelDeflater::pieces(size_t file) const { return m_state[file].pieces; }

quint32 ParallelDeflater::crc(size_t file) const { return m_state[file].crc; }

qint64 ParallelDeflater::size(size_t file) const { return m_files[file].size; }

qint64 ParallelDeflater::compressedSize(size_t file) const { return m_state[file].compressed; }

bool ParallelDeflater::released(size_t file) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state[file].released;
}

void ParallelDeflater::release(size_t file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FileState& s = m_state[file];
    s.released = true;
    for (QByteArray& p : s.pieces) {
        m_held -= p.size();
        p = QByteArray();
    }
    m_changed.notify_all();
}

} // namespace backup
