#pragma once
// The message loop of the user-interface thread, over Qt's event loop, and
// the module's registry through which code finds the current thread's loop.
//
// What the loop promises:
// - Pre-filters see every message first, the last added first: events the
//   window system delivers to a top-level window, and posted events of the
//   program's own types and queued calls. The first that returns true
//   consumes the message.
// - Idle handlers run once each, in the order added, each time the queue has
//   run empty after a message that re-arms idle processing. Mouse moves,
//   hover moves and paints do not re-arm.
// - Both only in this loop: while a modal dialog or message box runs its own
//   loop, messages still reach their windows but no pre-filter or idle
//   handler is called.
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>

class QEvent;
class QEventLoop;

class IMessagePreFilter
{
public:
    // True when the message was consumed.
    virtual bool PreFilter(QObject* receiver, QEvent* event) = 0;

protected:
    ~IMessagePreFilter() = default;
};

class IIdleHandler
{
public:
    // The result is not used.
    virtual bool OnIdlePass() = 0;

protected:
    ~IIdleHandler() = default;
};

class CMainLoop : public QObject
{
public:
    CMainLoop();
    ~CMainLoop() override;

    // Filters and handlers are not owned; each must be removed (or the loop
    // destroyed) before it goes.
    void AddPreFilter(IMessagePreFilter* filter);
    void RemovePreFilter(IMessagePreFilter* filter);
    void AddIdle(IIdleHandler* handler);
    void RemoveIdle(IIdleHandler* handler);

    // Runs until the quit message; returns its code. Afterwards the loop
    // calls no filter or handler again.
    int Run();
    // Posts the quit message: Run returns `code` once it gets there.
    void PostQuit(int code);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    bool InThisLoop() const;
    void OnAboutToBlock();

    std::vector<IMessagePreFilter*> m_preFilters;
    std::vector<IIdleHandler*> m_idleHandlers;
    QEventLoop* m_eventLoop = nullptr;  // while Run runs
    int m_loopLevel = 0;  // Qt's nesting level of this loop; 0 outside Run
    bool m_listening = true;  // false once Run has returned
    bool m_idleArmed = true;
};

// The application module: each thread's message loop (only the main
// thread has one).
class CAppModule
{
public:
    void Init();
    void Term();
    // For the calling thread.
    bool RegisterLoop(CMainLoop* loop);
    void UnregisterLoop();
    // The calling thread's loop, or null.
    CMainLoop* CurrentLoop() const;

private:
    mutable std::mutex m_lock;  // guards m_loops
    std::map<std::thread::id, CMainLoop*> m_loops;
};

extern CAppModule g_module;
