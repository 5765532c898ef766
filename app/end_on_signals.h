#pragma once
// SIGINT, SIGTERM and SIGHUP end the player. The handler only writes the
// signal's number into a pipe; the main loop reads it and calls `end`, so
// the player ends as File > Exit would, on its own thread.
#include <functional>

#include <QObject>

class QSocketNotifier;

class CEndOnSignals : public QObject
{
public:
    explicit CEndOnSignals(std::function<void()> end);
    CEndOnSignals(const CEndOnSignals&) = delete;
    CEndOnSignals& operator=(const CEndOnSignals&) = delete;
    // Puts the signals' previous handling back.
    ~CEndOnSignals() override;

private:
    void OnSignal();

    std::function<void()> m_end;
    QSocketNotifier* m_notifier = nullptr;
};
