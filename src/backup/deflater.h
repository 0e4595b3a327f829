#pragma once
// Deflates the files of a backup on every core ahead of the archive writer. Each file is cut
// into pieces that are compressed side by side, each ended on a byte boundary and without a
// final block but the last, so that the pieces joined form one ordinary deflate stream.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace backup {

class ParallelDeflater {
public:
    struct Input {
        QString path;
        qint64 size = 0;
    };
    // Starts the workers at once. level is zlib's (0-9); aheadBytes bounds the compressed
    // data kept for files not yet asked for.
    ParallelDeflater(std::vector<Input> files, int level, int threads, qint64 aheadBytes);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    // Blocks until file i is deflated. False when it could not be read as it was listed.
    bool wait(size_t file);
    // After a successful wait: the stream's pieces in order, its CRC-32 and sizes.
    const std::vector<QByteArray>& pieces(size_t file) const;
    quint32 crc(size_t file) const;
    qint64 size(size_t file) const;
    qint64 compressedSize(size_t file) const;
    // Frees the compressed data of a file that has been written; its sizes and CRC stay.
    void release(size_t file);
    bool released(size_t file) const;

private:
    struct Job {
        size_t file;
        qint64 offset;
        qint64 length;
        bool last;
    };
    struct FileState {
        std::vector<QByteArray> pieces;
        std::vector<quint32> pieceCrcs;
        std::vector<qint64> pieceLengths;
        size_t piecesLeft = 0;
        bool failed = false;
        quint32 crc = 0;
        qint64 compressed = 0;
        bool combined = false;
        bool released = false;
    };

    void work();
    bool deflatePiece(const Job& job, libdeflate_compressor* compressor, QByteArray* out, quint32* crc);

    std::vector<Input> m_files;
    std::vector<Job> m_jobs;
    std::vector<size_t> m_firstJob; // index into m_jobs of each file's first piece
    std::vector<FileState> m_state;
    int m_level;
    qint64 m_aheadBytes;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_nextJob = 0;
    size_t m_wanted = 0; // the file the writer waits for
    qint64 m_held = 0;   // compressed bytes held
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

} // namespace backup
