// Moving through the movie and its folder: the seek bar, the jumps of Home,
// End, Shift+arrows and Page Up/Down, and the next and previous movie.
#include <algorithm>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/player_frame.h"
#include "app/seek_bar.h"
#include "vid/load_messages.h"

namespace {

constexpr uint64_t kSkipMs = 5000;
constexpr uint64_t kJumpMs = 30000;

// Natural order: letters without regard to case, runs of digits as numbers
// (a2.vid before a10.vid); names that still tie in their bytes.
bool NaturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Leading zeros say nothing of the number.
            qsizetype startA = i;
            qsizetype startB = j;
            while (startA + 1 < endA && a[startA] == u'0')
                ++startA;
            while (startB + 1 < endB && b[startB] == u'0')
                ++startB;
            const QStringView numberA = QStringView(a).mid(startA, endA - startA);
            const QStringView numberB = QStringView(b).mid(startB, endB - startB);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const QChar foldedA = a[i].toCaseFolded();
        const QChar foldedB = b[j].toCaseFolded();
        if (foldedA != foldedB)
            return foldedA < foldedB;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size();
    return a < b;
}

}  // namespace

uint64_t CPlayerFrame::PositionMs() const
{
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    const uint32_t current = m_engine.Position();
    return current < frames.Count ? MsFromOffset(frames[current].Start) : 0;
}

uint64_t CPlayerFrame::LengthMs() const
{
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    return frames.Count != 0 ? MsFromOffset(frames[frames.Count - 1].End) : 0;
}

void CPlayerFrame::SeekToMs(uint64_t ms)
{
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    if (frames.Count == 0 || m_fileName.empty())
        return;
    // The frame on screen at `ms` is the last one that starts by then: frames
    // that last no time are passed over, and past the end the last stays.
    uint32_t low = 0;
    uint32_t high = frames.Count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (MsFromOffset(frames[middle].Start) <= ms)
            low = middle + 1;
        else
            high = middle;
    }
    m_engine.Seek(low == 0 ? 0 : low - 1);
    StateChanged(true);
}

void CPlayerFrame::OnJump(uint16_t id)
{
    if (m_movie.Frames().Count == 0 || m_fileName.empty())
        return;
    const uint64_t now = PositionMs();
    switch (id) {
    case ID_FIRST_FRAME:
        SeekToMs(0);
        break;
    case ID_LAST_FRAME:
        SeekToMs(MsFromOffset(m_movie.Frames()[m_movie.Frames().Count - 1].Start));
        break;
    case ID_SKIP_ON:
        SeekToMs(now + kSkipMs);
        break;
    case ID_SKIP_BACK:
        SeekToMs(now - std::min(now, kSkipMs));
        break;
    case ID_JUMP_ON:
        SeekToMs(now + kJumpMs);
        break;
    case ID_JUMP_BACK:
        SeekToMs(now - std::min(now, kJumpMs));
        break;
    default:
        break;
    }
}

void CPlayerFrame::Stop()
{
    if (IsPlaying())
        m_engine.Stop(true);
    if (m_movie.Frames().Count != 0 && !m_fileName.empty())
        SeekToMs(0);
}

void CPlayerFrame::ShowSeekPosition()
{
    if (m_seekBar == nullptr)
        return;
    m_seekBar->setEnabled(!m_fileName.empty() && m_movie.Frames().Count != 0);
    m_seekBar->ShowPosition(PositionMs(), LengthMs());
}

void CPlayerFrame::StateChanged(bool seeked)
{
    if (m_stateListener)
        m_stateListener(seeked);
}

namespace {

// The folder's movies: files whose names pass the player's test.
QStringList FolderMovies(const QString& folder)
{
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (IsVidFileName(QFile::encodeName(entry.fileName()).toStdString()))
            names << entry.fileName();
    }
    return names;
}

// The name after (or before) `current` among `names`, in natural order; the
// current file need not be there any more.
std::optional<QString> Neighbour(const QStringList& names, const QString& current, bool next)
{
    std::optional<QString> found;
    for (const QString& name : names) {
        if (next && NaturalLess(current, name) && (!found || NaturalLess(name, *found)))
            found = name;
        if (!next && NaturalLess(name, current) && (!found || NaturalLess(*found, name)))
            found = name;
    }
    return found;
}

}  // namespace

std::optional<std::string> CPlayerFrame::NeighbourPath(bool next) const
{
    if (m_namedPath.empty())
        return std::nullopt;
    const QFileInfo current(QFile::decodeName(m_namedPath.c_str()));
    const std::optional<QString> name = Neighbour(FolderMovies(current.absolutePath()), current.fileName(), next);
    if (!name)
        return std::nullopt;
    return QFile::encodeName(QDir(current.absolutePath()).filePath(*name)).toStdString();
}

bool CPlayerFrame::HasNeighbour(bool next) const { return NeighbourPath(next).has_value(); }

bool CPlayerFrame::OpenNeighbour(bool next)
{
    const std::optional<std::string> path = NeighbourPath(next);
    if (!path)
        return false;
    if (RefuseOpenWhileExporting())
        return true;
    const bool playing = IsPlaying();
    LoadMovieFile(FileNameFromPath(*path), *path);
    if (playing && !m_fileName.empty())
        Play();
    return true;
}
