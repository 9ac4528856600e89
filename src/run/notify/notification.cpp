/*
 * Turns a job's Benachrichtigung keys into webhooks and posts a run's result to each of them.
 * ReadWebhooks checks the keys and collects German problem lines instead of failing. SendWebhooks
 * logs those problems and skips hooks that only want failures when the run went well. For each
 * remaining hook, BuildWebhookRequest shapes the url, headers and body for the service kind before
 * one HTTP post. WebhookTitle and WebhookText give the shared wording, and the json kind reuses
 * the journal's own line.
 */
#include "run/notify/notification.h"

#include "base/datetimetext.h"
#include "platform/remote/destination.h"
#include "platform/remote/httppost.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ds {
namespace {

// How many of the newest run log lines a failed run's message carries.
constexpr int kFailureLogLines = 10;

// Matches the Art word without regard to case, so "NTFY" works too; on no match kind is left as it
// was and false tells the caller to report it.
bool kindOf(const QString& word, WebhookKind& kind) {
    static const QList<QPair<QString, WebhookKind>> words{
        {QStringLiteral("ntfy"), WebhookKind::Ntfy},
        {QStringLiteral("gotify"), WebhookKind::Gotify},
        {QStringLiteral("slack"), WebhookKind::Slack},
        {QStringLiteral("teams"), WebhookKind::Teams},
        {QStringLiteral("json"), WebhookKind::Json}};
    for (const auto& [name, value] : words) {
        if (word.compare(name, Qt::CaseInsensitive) == 0) {
            kind = value;
            return true;
        }
    }
    return false;
}

// Only the three named journal results get their own wording; every other result, a failed run
// included, reads as "Programm Abbruch".
QString resultText(const QString& result) {
    if (result == kJournalOk)
        return QStringLiteral("Erfolgreich beendet");
    if (result == kJournalAborted)
        return QStringLiteral("manueller Abbruch");
    if (result == kJournalRefused)
        return QStringLiteral("Lauf abgewiesen");
    return QStringLiteral("Programm Abbruch");
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A header value: ASCII as it is, other text as an RFC 2047 word, which ntfy decodes.
QByteArray headerText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // A single byte below 0x20 or above 0x7e encodes the whole text, so every byte of a multi-byte
    // UTF-8 character triggers it.
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) > 0x7e || c < 0x20)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    }
    return utf8;
}

// Trailing slashes go and /message is added only when missing, so "srv/" and "srv/message/" both
// end as "srv/message".
QString gotifyUrl(const QString& address) {
    QString url = address.trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url.endsWith(QLatin1String("/message")) ? url : url + QStringLiteral("/message");
}

} // namespace

WebhookList ReadWebhooks(const std::function<QString(const QString& key)>& setting) {
    WebhookList list;
    // A number whose Art is empty is skipped without a word, so gaps in the numbering are allowed.
    for (int n = 1; n <= kMaxWebhooks; ++n) {
        auto field = [&](const char* name) {
            return setting(QStringLiteral("Benachrichtigung.%1.%2").arg(n).arg(QLatin1String(name)))
                .trimmed();
        };
        const QString art = field("Art");
        if (art.isEmpty())
            continue;
        const QString where = QStringLiteral("Benachrichtigung %1").arg(n);
        Webhook hook;
        hook.number = n;
        if (!kindOf(art, hook.kind)) {
            list.problems << QStringLiteral("%1: Art \"%2\" unbekannt (ntfy, gotify, slack, "
                                            "teams oder json)")
                                 .arg(where, art);
            continue;
        }
        // One flag serves both secretValue calls, so it ends true when either Adresse or Token
        // named an unset environment variable.
        bool missing = false;
        hook.address = remote::secretValue(field("Adresse"), missing);
        hook.token = remote::secretValue(field("Token"), missing);
        const QString when = field("Wann");
        hook.always = when.compare(QLatin1String("immer"), Qt::CaseInsensitive) == 0;
        // A word it does not know still tells of a failure: that is what a webhook is for.
        if (!hook.always && !when.isEmpty() &&
            when.compare(QLatin1String("fehler"), Qt::CaseInsensitive) != 0)
            list.problems << QStringLiteral("%1: Wann \"%2\" unbekannt (immer oder fehler), "
                                            "gesendet wird nach einem Fehler")
                                 .arg(where, when);
        // The first failing check gives the only problem, and a hook is kept only when none fails.
        // Token is required for gotify alone, and an unknown Wann, reported above, does not drop
        // the hook.
        if (missing)
            list.problems << QStringLiteral("%1: eine Umgebungsvariable fehlt").arg(where);
        else if (hook.address.isEmpty())
            list.problems << QStringLiteral("%1: Adresse fehlt").arg(where);
        else if (hook.kind == WebhookKind::Gotify && hook.token.isEmpty())
            list.problems << QStringLiteral("%1: Token fehlt").arg(where);
        else
            list.webhooks << hook;
    }
    return list;
}

QString WebhookTitle(const JournalEntry& run) {
    return QStringLiteral("QOR-Datensicherung vom ") + DateTimeText(run.end) +
           QStringLiteral(" Job: ") + run.job +
           (run.succeeded() ? QStringLiteral("  OK !") : QStringLiteral("  F E H L E R !"));
}

QStringList WebhookText(const JournalEntry& run) {
    QStringList lines{resultText(run.result), QStringLiteral("Beginn: ") + DateTimeText(run.start),
                      QStringLiteral("Ende: ") + DateTimeText(run.end),
                      QStringLiteral("Exit-Code: %1").arg(run.exitCode)};
    if (!run.archivePath.isEmpty())
        lines << QStringLiteral("Archiv: ") + run.archivePath;
    if (!run.succeeded() && !run.log.isEmpty()) {
        lines << QString();
        lines << run.log.mid(qMax(qsizetype(0), run.log.size() - kFailureLogLines));
    }
    return lines;
}

// Every kind posts to the trimmed Adresse except gotify, which gets the /message path; a failed
// run raises the priority where the service has one.
WebhookRequest BuildWebhookRequest(const Webhook& hook, const JournalEntry& run) {
    const bool failed = !run.succeeded();
    const QString title = WebhookTitle(run);
    const QString text = WebhookText(run).join(u'\n');
    const QByteArray json = "application/json";
    WebhookRequest r{hook.address.trimmed(), {}, {}};
    switch (hook.kind) {
    case WebhookKind::Ntfy:
        r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Title", headerText(title)}};
        if (failed)
            r.headers.emplaceBack("Priority", "high");
        if (!hook.token.isEmpty())
            r.headers.emplaceBack("Authorization", "Bearer " + hook.token.toUtf8());
        r.body = text.toUtf8();
        break;
    case WebhookKind::Gotify:
        r.url = gotifyUrl(hook.address);
        r.headers = {{"Content-Type", json}, {"X-Gotify-Key", hook.token.toUtf8()}};
        r.body = compact({{QStringLiteral("title"), title},
                          {QStringLiteral("message"), text},
                          {QStringLiteral("priority"), failed ? 8 : 4}});
        break;
    case WebhookKind::Slack:
        r.headers = {{"Content-Type", json}};
        r.body = compact({{QStringLiteral("text"), title + u'\n' + text}});
        break;
    case WebhookKind::Teams:
        r.headers = {{"Content-Type", json}};
        // Teams joins the lines with two spaces before each break, which Markdown shows as a line
        // break; the theme colour follows the result.
        r.body =
            compact({{QStringLiteral("@type"), QStringLiteral("MessageCard")},
                     {QStringLiteral("@context"), QStringLiteral("https://schema.org/extensions")},
                     {QStringLiteral("themeColor"),
                      failed ? QStringLiteral("C00000") : QStringLiteral("2E7D32")},
                     {QStringLiteral("summary"), title},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("text"), WebhookText(run).join(QStringLiteral("  \n"))}});
        break;
    case WebhookKind::Json:
        r.headers = {{"Content-Type", json}};
        // The generic kind posts the same compact JSON the journal stores, without its line end.
        r.body = JournalLine(run);
        break;
    }
    return r;
}

void SendWebhooks(const WebhookList& list, const JournalEntry& run, const TLogEvent& onLog,
                  int timeoutSeconds) {
    // Configuration problems are logged on every call, whether or not a message goes out.
    for (const QString& problem : list.problems)
        logText(onLog, problem);
    for (const Webhook& hook : list.webhooks) {
        if (run.succeeded() && !hook.always)
            continue;
        const WebhookRequest request = BuildWebhookRequest(hook, run);
        const remote::HttpResult result =
            remote::Post({request.url, request.headers, request.body, timeoutSeconds});
        // A failed post is only logged, with the address reduced by WebAddressForLog, and the loop
        // goes on with the next webhook.
        if (!result.ok())
            logText(onLog, QStringLiteral("Benachrichtigung %1 an %2 fehlgeschlagen: %3")
                               .arg(hook.number)
                               .arg(remote::WebAddressForLog(request.url), result.error));
    }
}

} // namespace ds
