#include "platform/firebird/engineconsole.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ds::fb {
namespace {

// dup2 that survives a descriptor this process never had open.
void putBack(int saved, int target) {
    if (saved >= 0) {
        ::dup2(saved, target);
        ::close(saved);
    } else {
        ::close(target);
    }
}

} // namespace

EngineConsole::EngineConsole() {
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios mode{};
    if (::tcgetattr(m_slave, &mode) == 0) {
        mode.c_lflag &= ~tcflag_t(ECHO | ECHOCTL);
        mode.c_oflag &= ~tcflag_t(ONLCR);
        ::tcsetattr(m_slave, TCSANOW, &mode);
        // The end-of-input character, waiting before anyone asks: the first read returns
        // nothing, which the tool takes as "no answer".
        const char eof = char(mode.c_cc[VEOF]);
        (void)!::write(m_master, &eof, 1);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    std::fflush(stdout);
    m_savedIn = ::dup(STDIN_FILENO);
    m_savedOut = ::dup(STDOUT_FILENO);
    ::dup2(m_slave, STDIN_FILENO);
    ::dup2(m_slave, STDOUT_FILENO);
}

EngineConsole::~EngineConsole() {
    finish();
}

QString EngineConsole::finish() {
    if (m_finished || m_master < 0)
        return m_printed;
    m_finished = true;
    // The tool writes through the C streams: what it left in their buffers belongs to the
    // pseudo terminal, and the end of input it read must not stay on the program's stdin.
    std::fflush(stdout);
    std::clearerr(stdin);
    putBack(m_savedIn, STDIN_FILENO);
    putBack(m_savedOut, STDOUT_FILENO);
    ::close(m_slave);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    ::close(m_master);
    m_printed = QString::fromLocal8Bit(bytes).trimmed();
    return m_printed;
}

QString consoleErrorText(const QString& printed) {
    const QStringList lines =
        printed.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("ERROR"), Qt::CaseInsensitive))
            return line.trimmed();
    return printed.simplified();
}

} // namespace ds::fb
