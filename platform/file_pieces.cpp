#include "platform/file_pieces.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/file_copy.h"

namespace {

// A few readers are as fast as many on a busy machine.
constexpr unsigned kMostReaders = 6;

}  // namespace

bool CFileCopy::ReadPieces(int file, uint32_t size, IFilePieces* pieces, uint32_t& end)
{
    const uint32_t count = uint32_t((uint64_t(size) + kPieceBytes - 1) / kPieceBytes);
    // The first piece alone first: whoever is told of pieces may look at its
    // bytes (a header) from every piece's thread.
    uint32_t firstEnd = 0;
    if (!ReadPiece(file, 0, std::min(size, kPieceBytes), firstEnd))
        return false;
    end = firstEnd;
    if (count < 2 || firstEnd < kPieceBytes)
        return true;
    if (pieces != nullptr && !pieces->PiecesAhead(count))
        pieces = nullptr;

    std::atomic<uint32_t> next {1};
    // Where the bytes read whole from the start end: the lowest place where
    // a read found the file's end, or the size.
    std::atomic<uint32_t> shortest {size};
    std::atomic<int> failure {0};
    const auto work = [&] {
        for (;;) {
            const uint32_t piece = next.fetch_add(1, std::memory_order_relaxed);
            const uint64_t from = uint64_t(piece) * kPieceBytes;
            if (piece >= count || from >= shortest.load(std::memory_order_relaxed)
                || failure.load(std::memory_order_relaxed) != 0)
                return;
            const uint32_t to = uint32_t(std::min<uint64_t>(size, from + kPieceBytes));
            uint32_t reached = 0;
            if (!ReadPiece(file, uint32_t(from), to, reached)) {
                int expected = 0;
                failure.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
                return;
            }
            if (reached < to) {
                uint32_t known = shortest.load();
                while (reached < known && !shortest.compare_exchange_weak(known, reached)) { }
            }
            if (pieces != nullptr)
                pieces->PieceRead(m_data.get(), piece, uint32_t(from), reached);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned readers = std::min({kMostReaders, cores, count - 1});
    std::thread helpers[kMostReaders];
    unsigned started = 0;
    // Too few threads to be had only slows the reading: this thread reads
    // whatever is left.
    for (; started + 1 < readers; ++started) {
        try {
            helpers[started] = std::thread(work);
        } catch (const std::exception&) {  // system_error, or bad_alloc for the thread's state
            break;
        }
    }
    if (pieces != nullptr)
        pieces->PieceRead(m_data.get(), 0, 0, firstEnd);
    work();
    for (unsigned i = 0; i < started; ++i)
        helpers[i].join();
    if (failure.load() != 0) {
        errno = failure.load();
        return false;
    }
    end = shortest.load();
    return true;
}
