#pragma once
// A real HTTP server on loopback for the notification tests: http_server.py run as a child
// process on a free port. The requests it received are read back from its output folder.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

class HttpTestServer {
public:
    enum class Mode { Answer, Hang };

    ~HttpTestServer() { stop(); }

    // Starts the server; an empty result means it listens, otherwise the reason it does not.
    QString start(Mode mode = Mode::Answer, int status = 200) {
        stop();
        QStringList args{QStringLiteral(DS_SOURCE_DIR "/tests/harness/http_server.py"),
                         QStringLiteral("--out"), m_dir.path(), QStringLiteral("--status"),
                         QString::number(status)};
        if (mode == Mode::Hang)
            args << QStringLiteral("--hang");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), args);
        while (m_process.waitForReadyRead(15000)) {
            if (!m_process.canReadLine())
                continue;
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                m_port = line.mid(5).toInt();
                return {};
            }
        }
        return QStringLiteral("http_server.py did not start: ") + m_process.errorString();
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::Files))
            dir.remove(name);
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    int requestCount() const {
        return int(QDir(m_dir.path()).entryList({QStringLiteral("req-*.json")}).size());
    }
    // Request n (from 1): method, path and headers ([[name, value], …]).
    QJsonObject request(int n) const {
        return QJsonDocument::fromJson(read(QStringLiteral("req-%1.json").arg(n))).object();
    }
    QByteArray body(int n) const { return read(QStringLiteral("req-%1.body").arg(n)); }
    // The value of a header of request n, or a null string.
    QString header(int n, const QString& name) const {
        for (const QJsonValue& pair : request(n).value(QStringLiteral("headers")).toArray()) {
            const QJsonArray nv = pair.toArray();
            if (nv.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                return nv.at(1).toString();
        }
        return {};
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
