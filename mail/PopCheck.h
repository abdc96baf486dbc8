#pragma once

#include "EmailSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace qvzip {

namespace net {
class Pop3Client;
enum class Pop3Request;
}  // namespace net

// Checking mail before sending: some providers take mail only from a client that has
// just logged in to their POP3 server. Start logs in (USER, PASS), counts the messages
// (LIST) and quits, telling three status texts with a pause after each: the count
// followed by " messages on server..." (-1 when the log-in did not happen), the
// server's last reply, and its reply to QUIT. Only what the server said is told, never
// what was sent to it, so the password cannot reach a status line.
//
// Nothing found is judged: every Start ends in exactly one OnDone, whatever happened,
// unless Abort comes first. It all runs on the event loop of the calling thread; the
// pauses are timers, so the window stays responsive throughout and nothing nests.
class PopCheck : public QObject {
    Q_OBJECT
public:
    explicit PopCheck(QObject *parent = nullptr);
    ~PopCheck() override;
    PopCheck(const PopCheck &) = delete;
    PopCheck &operator=(const PopCheck &) = delete;

    // The client, owned; its fixed settings are made here and the account's at Start.
    net::Pop3Client *POP20001 = nullptr;
    int PauseMs = 200;  // after each status text

    // Takes host, port, account and proxy from `settings`. Ignored while running.
    void Start(const EmailSettings &settings);
    // Ends a check at once, without OnDone; the connection is dropped.
    void Abort();
    bool Running() const { return m_step != Step::Idle; }

    std::function<void(const QString &text)> OnStatus;
    std::function<void()> OnDone;

private:
    enum class Step { Idle, LoggingIn, ShowingCount, ShowingReply, Quitting, ShowingQuitReply };

    void requestDone(net::Pop3Request request, int error);
    void loginEnded();
    void quitEnded();
    void pauseEnded();
    void tell(const QString &text);

    Step m_step = Step::Idle;
    int m_count = -1;
    QTimer m_pause;
};

}  // namespace qvzip
