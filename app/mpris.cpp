/*
 * Exposes the player on the session bus through two adaptors that hold no state: property reads
 * and method calls go to CMprisService, which asks or drives the frame. In the other direction the
 * frame's state listener calls Changed, which compares a fresh property snapshot with the last one
 * and sends the differences as signals. The service itself keeps just what the frame does not tell
 * it: the track number, the stopped flag and the snapshot. Times are microseconds on the bus and
 * milliseconds in the frame.
 */
#include "app/mpris.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include "app/player_frame.h"
#include "res/resources.h"

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// org.mpris.MediaPlayer2: who the player is.
class CMprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    CMprisRoot(CMprisService* service) : QDBusAbstractAdaptor(service), m_service(*service) { }

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QString::fromUtf8(FindString(IDR_MAINFRAME)); }
    // The installed desktop file's id: quenlo.desktop.
    QString DesktopEntry() const { return QStringLiteral("quenlo"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const { return {QStringLiteral("video/x-vid")}; }

public slots:
    void Raise() { m_service.Raise(); }
    void Quit() { m_service.Quit(); }

private:
    // Valid for the adaptor's whole life, since the service is its QObject parent and deletes it.
    CMprisService& m_service;
};

// org.mpris.MediaPlayer2.Player: the transport, the position and the movie.
class CMprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ HasMovie)
    Q_PROPERTY(bool CanPause READ HasMovie)
    Q_PROPERTY(bool CanSeek READ HasMovie)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    CMprisPlayer(CMprisService* service) : QDBusAbstractAdaptor(service), m_service(*service) { }

    QString PlaybackStatus() const { return m_service.PlaybackStatus(); }
    // One speed, one volume: what is set is ignored.
    double Rate() const { return 1.0; }
    void SetRate(double) { }
    double Volume() const { return 1.0; }
    void SetVolume(double) { }
    QVariantMap Metadata() const { return m_service.Metadata(); }
    qlonglong Position() const { return m_service.PositionUs(); }
    bool CanGoNext() const { return m_service.CanGo(true); }
    bool CanGoPrevious() const { return m_service.CanGo(false); }
    bool HasMovie() const { return m_service.HasMovie(); }
    bool CanControl() const { return true; }

public slots:
    void Next() { m_service.Next(); }
    void Previous() { m_service.Previous(); }
    void Pause() { m_service.Pause(); }
    void PlayPause() { m_service.PlayPause(); }
    void Stop() { m_service.Stop(); }
    void Play() { m_service.Play(); }
    void Seek(qlonglong offset) { m_service.Seek(offset); }
    // The bus passes the track as an object path; the service compares it as plain text.
    void SetPosition(const QDBusObjectPath& track, qlonglong position)
    {
        m_service.SetPosition(track.path(), position);
    }
    void OpenUri(const QString&) { }

signals:
    // Declared so that the interface describes it to clients; Changed builds and sends the message
    // itself.
    void Seeked(qlonglong position);

private:
    CMprisService& m_service;
};

}  // namespace

CMprisService::CMprisService(CPlayerFrame& frame) : m_frame(frame)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // ExportAdaptors publishes the adaptors found among the object's children, so being created
    // with this as parent is what puts them on the bus. No pointer is kept, as the parent deletes
    // them.
    new CMprisRoot(this);
    new CMprisPlayer(this);
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    // The usual name, or one of this process's own beside another player's.
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.quenlo");
    if (bus.registerService(name))
        m_busName = name;
    else if (const QString own = name + QStringLiteral(".instance%1").arg(::getpid()); bus.registerService(own))
        m_busName = own;
    // The starting state is the baseline, taken before the listener is set, so the first Changed
    // sends only what differs from it.
    m_announced = PlayerProperties();
    m_frame.SetStateListener([this](bool seeked) { Changed(seeked); });
}

CMprisService::~CMprisService()
{
    // The frame outlives the service and the listener holds this, so it is removed before anything
    // else.
    m_frame.SetStateListener({});
    if (!m_busName.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(m_busName);
        bus.unregisterObject(kObjectPath);
    }
}

// A name alone is not enough: a movie without frames counts as none, which also turns off CanPlay,
// CanPause and CanSeek.
bool CMprisService::HasMovie() const { return !m_frame.MovieName().empty() && m_frame.Movie().Frames().Count != 0; }

bool CMprisService::CanGo(bool next) const { return HasMovie() && m_frame.HasNeighbour(next); }

QString CMprisService::PlaybackStatus() const
{
    if (m_frame.IsPlaying())
        return QStringLiteral("Playing");
    // The condition groups as (no movie or m_stopped). The frame reports only playing or not, so
    // m_stopped is what tells Stopped from Paused.
    return !HasMovie() || m_stopped ? QStringLiteral("Stopped") : QStringLiteral("Paused");
}

// The number makes the path differ from movie to movie: the first one loaded gets .../track/1, the
// next .../track/2.
QString CMprisService::TrackPath() const { return QStringLiteral("/org/quenlo/Quenlo/track/%1").arg(m_track); }

QVariantMap CMprisService::Metadata() const
{
    if (!HasMovie())
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    // The length is cast to qlonglong to go out as a signed 64-bit number, in microseconds: 2500
    // ms is sent as 2500000.
    return {
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackPath()))},
        {QStringLiteral("mpris:length"), qlonglong(m_frame.LengthMs() * 1000)},
        {QStringLiteral("xesam:title"), QString::fromStdString(m_frame.MovieName())},
        {QStringLiteral("xesam:url"),
         QUrl::fromLocalFile(QFileInfo(QFile::decodeName(m_frame.MoviePath().c_str())).absoluteFilePath())
             .toString(QUrl::FullyEncoded)},
    };
}

qlonglong CMprisService::PositionUs() const { return qlonglong(m_frame.PositionMs() * 1000); }

// Holds the properties that can change and are worth announcing. Position is left out because it
// moves constantly during playback; clients read it when needed and learn of jumps from Seeked.
QVariantMap CMprisService::PlayerProperties() const
{
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanGoNext"), CanGo(true)},
        {QStringLiteral("CanGoPrevious"), CanGo(false)},
        {QStringLiteral("CanPlay"), HasMovie()},
        {QStringLiteral("CanPause"), HasMovie()},
        {QStringLiteral("CanSeek"), HasMovie()},
    };
}

void CMprisService::Changed(bool seeked)
{
    // Tracks are told apart by path, so loading the same path again keeps its track id. This block
    // comes before the snapshot below, which reads both m_track and m_stopped.
    if (m_trackPath != m_frame.MoviePath()) {
        // Another movie (or none): a new track, standing on its first frame.
        m_trackPath = m_frame.MoviePath();
        ++m_track;
        m_stopped = true;
    }
    // Playing, or moved elsewhere, it is no longer stopped.
    if (m_frame.IsPlaying() || seeked)
        m_stopped = false;
    const QVariantMap now = PlayerProperties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        // A key not announced before yields an invalid QVariant, which counts as a difference.
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Stored even when no bus name was obtained and nothing is sent.
    m_announced = now;
    if (m_busName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The three arguments are the interface, the new values, and the names of properties
        // changed without a value, here none.
        signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
        bus.send(signal);
    }
    if (seeked) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kObjectPath, QString::fromLatin1(kPlayerInterface), QStringLiteral("Seeked"));
        // The position after the jump, since the listener is called once the frame has moved.
        signal << PositionUs();
        bus.send(signal);
    }
}

void CMprisService::Play()
{
    if (HasMovie())
        m_frame.Play();
}

// Needs no movie test: the frame's Pause does nothing unless it is playing.
void CMprisService::Pause() { m_frame.Pause(); }

void CMprisService::PlayPause()
{
    if (m_frame.IsPlaying())
        Pause();
    else
        Play();
}

void CMprisService::Stop()
{
    if (!HasMovie())
        return;
    m_frame.Stop();
    // Set after m_frame.Stop(), because a jump reported during that call would clear the flag
    // again. The frame knows nothing of the flag, so Changed is called here to announce Stopped.
    m_stopped = true;
    Changed(false);
}

// At the last movie of the folder nothing opens, and the false returned is dropped.
void CMprisService::Next() { m_frame.OpenNeighbour(true); }

void CMprisService::Previous() { m_frame.OpenNeighbour(false); }

void CMprisService::Seek(qlonglong offsetUs)
{
    if (!HasMovie())
        return;
    // Signed arithmetic, so that a step back may pass the start: at 2000 ms an offset of -5000000
    // gives -3000000, which is raised to 0 before the cast to unsigned.
    const qlonglong target = qlonglong(m_frame.PositionMs()) * 1000 + offsetUs;
    m_frame.SeekToMs(uint64_t(std::max<qlonglong>(target, 0) / 1000));
}

// Comparing the track id stops a request made for the previous movie from moving the one loaded
// since. The end itself is accepted, and the fraction of a millisecond is dropped: 1234567 seeks
// to 1234 ms.
void CMprisService::SetPosition(const QString& track, qlonglong positionUs)
{
    // A position for another track, or outside this one, is ignored.
    if (!HasMovie() || track != TrackPath() || positionUs < 0 || uint64_t(positionUs) > m_frame.LengthMs() * 1000)
        return;
    m_frame.SeekToMs(uint64_t(positionUs) / 1000);
}

void CMprisService::Raise()
{
    // Shown first, as a hidden window can be neither raised nor activated.
    m_frame.show();
    m_frame.raise();
    m_frame.activateWindow();
}

// The close is queued, so the bus call returns before the window begins to close.
void CMprisService::Quit()
{
    // As File, Exit: the close guard applies.
    QMetaObject::invokeMethod(&m_frame, &QWidget::close, Qt::QueuedConnection);
}

#include "mpris.moc"
