/*
 * Layers message filters and idle work over a Qt event loop. An application-wide event filter
 * picks out the events that count as messages, arms idle work for some of them and offers them to
 * the pre-filters; the dispatcher's signal before it sleeps then starts an idle pass if one is
 * armed. A mutex-guarded registry maps each registered thread to its loop.
 */
#include "platform/ui/main_loop.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

CAppModule g_module;

namespace {

// Posted to the loop itself: the quit message, code in the event.
class CQuitEvent : public QEvent
{
public:
    static constexpr Type kType = Type(QEvent::User + 1);
    explicit CQuitEvent(int code) : QEvent(kType), m_code(code) { }
    int m_code;
};

// Whether the event came through the queue as a message does: from the
// window system to a top-level window, or posted by the program.
bool IsQueuedMessage(const QObject* receiver, const QEvent* event)
{
    // Qt hands input to the QWindow first and then to widgets, so counting only the window's copy
    // keeps one key press from being filtered twice.
    if (event->spontaneous())
        return receiver->isWindowType();
    return event->type() == QEvent::MetaCall || event->type() >= QEvent::User;
}

bool RearmsIdle(const QEvent* event)
{
    // A repaint caused by an idle handler would otherwise arm the next pass, and idle work would
    // keep feeding itself.
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::TabletMove:
    case QEvent::Paint:
    case QEvent::Expose:
    case QEvent::UpdateRequest:
        return false;
    default:
        return true;
    }
}

}  // namespace

CMainLoop::CMainLoop()
{
    QCoreApplication::instance()->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CMainLoop::OnAboutToBlock);
}

CMainLoop::~CMainLoop()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void CMainLoop::AddPreFilter(IMessagePreFilter* filter) { m_preFilters.push_back(filter); }

void CMainLoop::RemovePreFilter(IMessagePreFilter* filter) { std::erase(m_preFilters, filter); }

void CMainLoop::AddIdle(IIdleHandler* handler) { m_idleHandlers.push_back(handler); }

void CMainLoop::RemoveIdle(IIdleHandler* handler) { std::erase(m_idleHandlers, handler); }

int CMainLoop::Run()
{
    QEventLoop loop;
    m_eventLoop = &loop;
    // exec raises the level by one: started from level 0 this loop is 1, and a dialog inside it
    // runs at 2.
    m_loopLevel = QThread::currentThread()->loopLevel() + 1;
    const int result = loop.exec();
    m_eventLoop = nullptr;
    m_loopLevel = 0;
    m_listening = false;
    return result;
}

void CMainLoop::PostQuit(int code) { QCoreApplication::postEvent(this, new CQuitEvent(code)); }

// With no loop running both levels are 0, before Run as well as after it; m_listening alone tells
// the two apart.
bool CMainLoop::InThisLoop() const { return m_listening && QThread::currentThread()->loopLevel() <= m_loopLevel; }

bool CMainLoop::eventFilter(QObject* receiver, QEvent* event)
{
    if (!IsQueuedMessage(receiver, event) || !InThisLoop())
        return false;
    if (RearmsIdle(event))
        m_idleArmed = true;
    // A filter may remove itself; walk a copy, the last added first.
    const std::vector<IMessagePreFilter*> filters = m_preFilters;
    return std::any_of(filters.rbegin(), filters.rend(),
                       [&](IMessagePreFilter* filter) { return filter->PreFilter(receiver, event); });
}

void CMainLoop::customEvent(QEvent* event)
{
    // A quit delivered inside a nested dialog's loop marks the outer loop for exit, but Run
    // returns only after the dialog's loop ends.
    if (event->type() == CQuitEvent::kType && m_eventLoop != nullptr)
        m_eventLoop->exit(static_cast<CQuitEvent*>(event)->m_code);
}

void CMainLoop::OnAboutToBlock()
{
    if (m_eventLoop == nullptr || !m_idleArmed || QThread::currentThread()->loopLevel() != m_loopLevel)
        return;
    // Cleared before the handlers run, so a message delivered during the pass can arm another.
    m_idleArmed = false;
    const std::vector<IIdleHandler*> handlers = m_idleHandlers;
    for (IIdleHandler* handler : handlers)
        handler->OnIdlePass();
}

void CAppModule::Init()
{
    std::lock_guard lock(m_lock);
    m_loops.clear();
}

void CAppModule::Term()
{
    std::lock_guard lock(m_lock);
    m_loops.clear();
}

bool CAppModule::RegisterLoop(CMainLoop* loop)
{
    std::lock_guard lock(m_lock);
    // emplace keeps an existing entry: a second registration on one thread returns false and the
    // first loop stays.
    return m_loops.emplace(std::this_thread::get_id(), loop).second;
}

void CAppModule::UnregisterLoop()
{
    std::lock_guard lock(m_lock);
    m_loops.erase(std::this_thread::get_id());
}

CMainLoop* CAppModule::CurrentLoop() const
{
    std::lock_guard lock(m_lock);
    const auto it = m_loops.find(std::this_thread::get_id());
    return it == m_loops.end() ? nullptr : it->second;
}
