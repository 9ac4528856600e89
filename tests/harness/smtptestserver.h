#pragma once
// A real SMTP server on loopback for the mail tests: smtp_server.py (aiosmtpd) run as a child
// process on a free port. What it received is read back from its output folder.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// A list of texts as the server's JSON holds it.
inline QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& item : v.toArray())
        out << item.toString();
    return out;
}

// A header of a received message, as the server's email package decoded it.
inline QString header(const QJsonObject& message, const QString& name) {
    return message.value(QStringLiteral("headers")).toObject().value(name).toString();
}

class SmtpTestServer {
public:
    enum class Mode { Open, Auth, Silent, StallData, NoEhlo, Token, TokenXoauth2Only };
    // Plain text, STARTTLS required before anything else, or TLS from the first byte.
    enum class Tls { None, StartTls, Implicit };
    // The server's certificate, from a CA the server makes at start (caFile()).
    enum class Cert { Good, Expired, WrongName };

    ~SmtpTestServer() { stop(); }

    // Starts the server; an empty result means it listens, otherwise the reason it does not.
    // Mode::Token accepts user with password as its OAuth2 token (TokenXoauth2Only offers
    // XOAUTH2 alone).
    QString start(Mode mode, const QString& user = {}, const QString& password = {},
                  Tls tls = Tls::None, Cert cert = Cert::Good) {
        stop();
        if (QStringLiteral(DS_PYTHON).isEmpty())
            return QStringLiteral("no python3 with aiosmtpd");
        QStringList args{QStringLiteral(DS_SOURCE_DIR "/tests/harness/smtp_server.py"),
                         QStringLiteral("--out"), m_dir.path()};
        if (mode == Mode::Auth)
            args << QStringLiteral("--auth") << user + ':' + password;
        if (mode == Mode::Silent)
            args << QStringLiteral("--silent");
        if (mode == Mode::StallData)
            args << QStringLiteral("--stall-data");
        if (mode == Mode::NoEhlo)
            args << QStringLiteral("--no-ehlo");
        if (mode == Mode::Token || mode == Mode::TokenXoauth2Only)
            args << QStringLiteral("--token") << user + ':' + password;
        if (mode == Mode::TokenXoauth2Only)
            args << QStringLiteral("--xoauth2-only");
        if (tls != Tls::None)
            args << QStringLiteral("--tls")
                 << (tls == Tls::StartTls ? QStringLiteral("starttls") : QStringLiteral("implicit"))
                 << QStringLiteral("--cert")
                 << (cert == Cert::Good      ? QStringLiteral("good")
                     : cert == Cert::Expired ? QStringLiteral("expired")
                                             : QStringLiteral("wrongname"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DS_PYTHON), args);
        while (m_process.waitForReadyRead(15000)) {
            if (!m_process.canReadLine())
                continue;
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
                return {};
            }
        }
        return QStringLiteral("smtp_server.py did not start: ") + m_process.errorString();
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files))
            dir.remove(name);
    }

    int port() const { return m_port; }
    // The CA that signed the server's certificate (with a Tls mode).
    QString caFile() const { return QDir(m_dir.path()).filePath(QStringLiteral("ca.pem")); }
    // Every byte the server received before TLS began (all of them without TLS).
    QByteArray plainReceived() const { return read(QStringLiteral("plain.bin")); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    int messageCount() const {
        return int(QDir(m_dir.path()).entryList({QStringLiteral("msg-*.json")}).size());
    }
    // Message n (from 1) as the server's email package read it.
    QJsonObject message(int n) const {
        return QJsonDocument::fromJson(read(QStringLiteral("msg-%1.json").arg(n))).object();
    }
    QByteArray raw(int n) const { return read(QStringLiteral("msg-%1.eml").arg(n)); }
    QByteArray attachment(const QJsonObject& info) const {
        QFile f(info.value(QStringLiteral("file")).toString());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The session events: CONNECT, "EHLO name", "HELO name", "AUTH <mechanism> ok|refused user",
    // "DATA stalled", QUIT.
    QStringList events() const {
        return QString::fromUtf8(read(QStringLiteral("events.txt")))
            .split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QByteArray read(const QString& name) const {
        QFile f(QDir(m_dir.path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
