#pragma once
// Media keys and the desktop's player controls: the player on the session
// bus as an MPRIS 2 media player, org.mpris.MediaPlayer2.quenlo (with an
// .instance<pid> suffix when another player holds that name), object
// /org/mpris/MediaPlayer2, with the root and the Player interfaces. Every
// change of what they show is announced by PropertiesChanged, and a jump by
// Seeked. Without a session bus nothing happens: the player runs as ever.
#include <cstdint>
#include <string>

#include <QObject>
#include <QString>
#include <QVariantMap>

class CPlayerFrame;

class CMprisService : public QObject
{
    Q_OBJECT

public:
    // The frame must outlive the service.
    explicit CMprisService(CPlayerFrame& frame);
    ~CMprisService() override;

    // The name taken on the bus; empty when there is no bus or no name.
    const QString& BusName() const { return m_busName; }

    // What the interfaces show now (read by their properties).
    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    qlonglong PositionUs() const;
    bool HasMovie() const;
    bool CanGo(bool next) const;

    // The Player interface's methods.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QString& track, qlonglong positionUs);
    // The root interface's.
    void Raise();
    void Quit();

private:
    // The player changed: announce the properties that differ from the
    // last announcement, and a jump.
    void Changed(bool seeked);
    QVariantMap PlayerProperties() const;
    QString TrackPath() const;

    CPlayerFrame& m_frame;
    QString m_busName;
    bool m_stopped = true;  // Stop was asked for (or nothing has played yet)
    uint32_t m_track = 0;  // counts the movies loaded, for the track id
    std::string m_trackPath;  // the movie the track id was given to
    QVariantMap m_announced;  // the Player properties as last announced
};
