#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QStringView>

#include <functional>
#include <memory>

class QAbstractSocket;
class QSslSocket;

namespace qvzip::net {

class StepTimer;

// The layer every protocol client stands on: it owns the control socket, the timer
// that bounds each step, the letting go of sockets, and the way the client calls out
// to its user. The protocol above it is only its state machine.
//
// The rule it keeps: the client's user is never called from inside a socket's or the
// timer's signal. A completion is handed to the event loop (deliver) and runs from
// there, so its handler may open a modal box (a nested event loop in which the server
// may drop the connection) or delete the client; the core checks that the client still
// lives before it calls. A call-out that must run at once (progress) is made under a
// Watch, which tells afterwards whether the client and its connection are still there.
//
// The connection's epoch changes whenever the control socket is opened or let go, so
// work started for one connection can tell that it no longer belongs to the current one.
class ClientConnection {
public:
    // `client` owns this core and is the context of every socket connection and queued
    // call; `onTimeout` runs when a step took longer than it was armed for.
    ClientConnection(QObject *client, std::function<void()> onTimeout);
    ~ClientConnection();
    ClientConnection(const ClientConnection &) = delete;
    ClientConnection &operator=(const ClientConnection &) = delete;

    // A fresh control socket, any previous one dropped at once; the epoch changes. The
    // client connects its signals with itself as the context.
    QSslSocket *open();
    QSslSocket *socket() const { return m_socket; }
    // Lets go of the control socket, stops the timer; the epoch changes. At once, or
    // politely: with no farewell, closed once what waits was sent (see RetireSocket);
    // with one, the farewell (one or more command lines, ending with the protocol's
    // QUIT) is sent and the socket stays open, its answers read and dropped, until the
    // peer closes, for at most kPoliteCloseMs.
    void close(bool polite, QByteArrayView farewell = {});
    quint64 epoch() const { return m_epoch; }

    // Writes `line` and CR LF on the control socket and arms the timer.
    void sendLine(QByteArrayView line);
    // Starts (or restarts) the step timer for `seconds` (at least one).
    void arm(int seconds);
    void disarm();
    void setStepSeconds(int seconds) { m_stepSeconds = seconds; }
    void arm() { arm(m_stepSeconds); }

    // Lets go of another socket of the client (a data connection), politely or at once.
    void retire(QAbstractSocket *socket, bool polite);
    // Drops another socket with a TCP reset rather than a close: the peer learns that
    // the stream was broken off, not that it ended.
    void reset(QAbstractSocket *socket);

    // Runs `callOut` from the event loop, later, unless by then the client is gone or
    // dropPending() was called. Call-outs run in the order they were handed in.
    void deliver(std::function<void()> callOut);
    // Forgets every call-out handed to deliver() that has not run yet.
    void dropPending() { ++m_generation; }

    // Taken before a call-out that runs at once; intact() afterwards tells whether the
    // client still lives and its connection is the one it was.
    class Watch {
    public:
        bool intact() const { return m_client && m_core->m_epoch == m_epoch; }

    private:
        friend class ClientConnection;
        Watch(const ClientConnection *core, QObject *client, quint64 epoch)
            : m_core(core), m_client(client), m_epoch(epoch) {}
        const ClientConnection *m_core;
        QPointer<QObject> m_client;
        quint64 m_epoch;
    };
    Watch watch() const { return Watch(this, m_client, m_epoch); }

    // Text that may stand in a command line: no CR, LF or NUL, any of which would end
    // the line early and let the rest pass for a command of its own.
    static bool IsSafeCommandText(QStringView text);

private:
    QObject *const m_client;
    std::unique_ptr<StepTimer> m_timer;
    QSslSocket *m_socket = nullptr;
    quint64 m_epoch = 0;
    quint64 m_generation = 0;
    int m_stepSeconds = 60;
};

}  // namespace qvzip::net
