#include "backup/deflater.h"

#include <QFile>

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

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

// libdeflate writes only whole, final streams. A piece before the last is made joinable, as
// zlib's sync flush leaves it: the final mark of its last block is cleared and an empty stored
// block appended, which ends it on a byte boundary. Where that block starts and where the
// stream ends are found by inflating the piece, which checks it as well. False if it does not
// inflate to length bytes.
bool makeJoinable(QByteArray* piece, qint64 length)
{
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    auto* const data = reinterpret_cast<unsigned char*>(piece->data());
    z.next_in = data;
    z.avail_in = uInt(piece->size());
    unsigned char sink[64 << 10];
    const auto bitAt = [&] { return qint64(z.next_in - data) * 8 - (z.data_type & 63); };
    qint64 lastBlock = 0, end = -1;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        rc = inflate(&z, Z_BLOCK);
        // Stopped at a block boundary: before a block that may be the last, or after the last
        // one, before inflate skips to the byte boundary.
        if (rc == Z_OK && (z.data_type & 128)) {
            if (z.data_type & 64)
                end = bitAt();
            else
                lastBlock = bitAt();
        }
    }
    const bool whole = rc == Z_STREAM_END && qint64(z.total_out) == length && end >= 0;
    inflateEnd(&z);
    if (!whole)
        return false;
    data[lastBlock / 8] = (unsigned char)(data[lastBlock / 8] & ~(1 << (lastBlock % 8)));
    // Three zero bits of the stored block's header after the end, then up to the byte boundary.
    const qsizetype bytes = qsizetype((end + 3 + 7) / 8);
    piece->resize(bytes);
    auto* const tail = reinterpret_cast<unsigned char*>(piece->data());
    tail[end / 8] = (unsigned char)(tail[end / 8] & ((1 << (end % 8)) - 1));
    for (qsizetype i = qsizetype(end / 8) + 1; i < bytes; ++i)
        tail[i] = 0;
    piece->append("\x00\x00\xff\xff", 4);
    return true;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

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
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        m_level > 0 ? libdeflate_alloc_compressor(m_level) : nullptr);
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
        const bool ok = deflatePiece(job, compressor.get(), &out, &crc);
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

bool ParallelDeflater::deflatePiece(const Job& job, libdeflate_compressor* compressor, QByteArray* out, quint32* crc)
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
    *crc = libdeflate_crc32(0, data + primed, size_t(job.length));

    const int level = incompressible(data + primed, job.length) ? 0 : m_level;
    // libdeflate deflates several times quicker than zlib; it cannot be primed with the data
    // before the piece, which costs the piece's first matches only.
    if (level > 0 && compressor) {
        out->resize(qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(job.length))));
        const size_t written = libdeflate_deflate_compress(compressor, data + primed, size_t(job.length), out->data(),
                                                           size_t(out->size()));
        if (written > 0) {
            out->resize(qsizetype(written));
            if (job.last || makeJoinable(out, job.length))
                return true;
        }
    }
    z_stream z {};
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
