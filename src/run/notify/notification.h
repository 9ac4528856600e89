#pragma once
// Messages of a run's result to web services, besides the result mail. A job names them in its
// section of Datensicherung.conf, each under keys "Benachrichtigung.<n>.<Feld>" (n = 1 … 9):
//
//   Benachrichtigung.<n>.Art       ntfy | gotify | slack | teams | json
//   Benachrichtigung.<n>.Adresse   the address to post to (ntfy: the topic; gotify: the server)
//   Benachrichtigung.<n>.Wann      immer (after every run) | fehler (default: only a failed run)
//   Benachrichtigung.<n>.Token     gotify: the application token; ntfy: an access token
//
// Adresse and Token may be given as "env:VARIABLE". A message that cannot be sent logs one line
// and changes nothing of the run.

#include "base/logevent.h"
#include "run/runjournal.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace ds {

enum class WebhookKind { Ntfy, Gotify, Slack, Teams, Json };

constexpr int kMaxWebhooks = 9;
constexpr int kWebhookTimeoutSeconds = 5;

struct Webhook {
    int number = 0;
    WebhookKind kind = WebhookKind::Json;
    QString address;
    QString token;
    bool always = false; // true: after every run; false: after a failed one only
};

struct WebhookList {
    QList<Webhook> webhooks;
    QStringList problems; // German lines: a message that cannot be sent as written
};

// The webhooks of a job; setting gives the value of a key of the job's section.
WebhookList ReadWebhooks(const std::function<QString(const QString& key)>& setting);

// The request one webhook gets for a run.
struct WebhookRequest {
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};
WebhookRequest BuildWebhookRequest(const Webhook& hook, const JournalEntry& run);

// The title of a run's message, as the result mail's subject:
// "QOR-Datensicherung vom 14.12.2026 02:00:00 Job: Nacht  OK !" (or "  F E H L E R !").
QString WebhookTitle(const JournalEntry& run);
// Its text: the result, start, end and exit code, and for a failed run the log's last lines.
QStringList WebhookText(const JournalEntry& run);

// Sends the run's message to each webhook that wants it (all after a failure, those with
// "immer" after a good run). Each failure logs "Benachrichtigung <n> an <scheme://host>
// fehlgeschlagen: <Grund>"; problems of the list are logged as they are.
void SendWebhooks(const WebhookList& list, const JournalEntry& run, const TLogEvent& onLog,
                  int timeoutSeconds = kWebhookTimeoutSeconds);

} // namespace ds
