/*
 * Carries a signal out of its handler into the Qt event loop: the handler writes one byte to a
 * pipe, the notifier wakes OnSignal, and that calls m_end. The pipe and the saved actions are
 * globals, so one object may exist at a time.
 */
#include "app/end_on_signals.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];

void OnSignalHandler(int signal)
{
    // write may change errno under the code that was interrupted.
    const int saved = errno;
    const char number = char(signal);
    if (::write(g_pipe[1], &number, 1) < 0) {
        // The pipe is full: an end is on its way already.
    }
    errno = saved;
}

}  // namespace

CEndOnSignals::CEndOnSignals(std::function<void()> end) : m_end(std::move(end))
{
    // Without a pipe no handler is installed, and the null m_notifier tells the destructor so.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CEndOnSignals::OnSignal);
    struct sigaction action
    { };
    action.sa_handler = OnSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

CEndOnSignals::~CEndOnSignals()
{
    if (m_notifier == nullptr)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CEndOnSignals::OnSignal()
{
    char numbers[16];
    // Emptied completely, so signals that arrived together make one call.
    while (::read(g_pipe[0], numbers, sizeof numbers) > 0) { }
    m_end();
}
