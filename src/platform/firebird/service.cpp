/*
 * Wraps one attachment to a Firebird service manager and runs services on it through the C client
 * API. attach builds the service parameter block. Every library call goes through exchange, which
 * runs it under the optional ReplyWatch and throws when the reply limit ran out. For the embedded
 * engine, chosen by a config that names "Engine", a start also opens an EngineConsole and records
 * the threads the start created; release later waits for those threads. nextLine reads service
 * output one line per query, and at the end turns anything printed on the console into an Error.
 * Handle, console, watch and thread list move with the object and are given up in release.
 */
#include "platform/firebird/service.h"

#include "platform/firebird/client.h"
#include "platform/firebird/enginelock.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/paramblock.h"
#include "platform/firebird/servername.h"

#include <ibase.h>

#include <algorithm>
#include <utility>

namespace ds::fb {
namespace {

// Reads the two-byte little-endian length that follows an item code in a service answer, as
// isc_vax_integer decodes it. It throws when fewer than two bytes remain at pos.
int readLength(const QByteArray& buffer, int pos) {
    if (pos + 2 > buffer.size())
        throw Error(QStringLiteral("Service answer cut short"));
    return int(isc_vax_integer(buffer.constData() + pos, 2));
}

} // namespace

// Only the TCP form consults serverPrefix, so only it can throw Error for a refused server name.
QString serviceManagerName(int protocol, const QString& serverName) {
    if (protocol == Local)
        return QStringLiteral("service_mgr");
    return serverPrefix(serverName) + QStringLiteral("service_mgr");
}

QString providerConfig(int protocol) {
    return protocol == Local ? QStringLiteral("Providers=Engine12") : QString();
}

// The watch is created on the first limit, so an object without any limit carries no ReplyWatch.
void ServiceManager::setReplyLimit(std::chrono::milliseconds limit) {
    if (!m_watch)
        m_watch = std::make_unique<ReplyWatch>();
    m_watch->setLimit(limit);
}

std::chrono::milliseconds ServiceManager::replyLimit() const {
    return m_watch ? m_watch->limit() : std::chrono::milliseconds(0);
}

bool ServiceManager::watching() const {
    // The embedded engine involves no network, so it is never watched; a limit of 0 also turns
    // watching off.
    return m_watch && !m_embedded && m_watch->limit().count() > 0;
}

template <typename Call> void ServiceManager::exchange(Call&& call) {
    if (!watching()) {
        call();
        return;
    }
    {
        // The Call object covers exactly the library call; expired() is read only after that scope
        // has ended.
        const ReplyWatch::Call watched(*m_watch);
        call();
    }
    if (m_watch->expired())
        throw Error(noAnswerText(m_watch->limit()));
}

ServiceManager::~ServiceManager() {
    if (m_handle) {
        ISC_STATUS_ARRAY status;
        // The library gets a copy of the handle; m_handle keeps its value until release clears it.
        isc_svc_handle handle = m_handle;
        try {
            // The status vector is not checked here, so a failing detach goes unreported; only a
            // timeout throws, and it is caught below.
            exchange([&] { isc_service_detach(status, &handle); });
        } catch (const Error&) {
            // The server did not answer; the connection is cut and the handle goes with it.
        }
        release();
    }
}

// The source is left with handle 0 and an empty thread list, so its destructor detaches nothing
// and waits for nothing.
ServiceManager::ServiceManager(ServiceManager&& other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)), m_embedded(other.m_embedded),
      m_serviceThreads(std::exchange(other.m_serviceThreads, {})),
      m_console(std::move(other.m_console)), m_watch(std::move(other.m_watch)) {}

ServiceManager& ServiceManager::operator=(ServiceManager&& other) noexcept {
    if (this != &other) {
        // The current attachment moves into old, which detaches and releases it when the block
        // ends, after this object already holds the other's state.
        ServiceManager old(std::move(*this));
        m_handle = std::exchange(other.m_handle, 0);
        m_embedded = other.m_embedded;
        m_serviceThreads = std::exchange(other.m_serviceThreads, {});
        m_console = std::move(other.m_console);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

QString ServiceManager::finishConsole() {
    if (!m_console)
        return {};
    const QString printed = m_console->finish();
    m_console.reset();
    return printed;
}

void ServiceManager::release() {
    // Handle and watch are cleared first; for the embedded engine the call then waits for every
    // thread recorded by starts since the last release.
    m_handle = 0;
    if (m_watch)
        m_watch->forget();
    finishConsole();
    if (m_embedded)
        waitForThreadsToEnd(m_serviceThreads);
    m_serviceThreads.clear();
}

void ServiceManager::attach(const QString& serviceName, const Credentials& credentials,
                            const QString& config) {
    if (m_handle)
        detach();
    ensureCleanShutdown();
    ensureUtf8Names();
    ParamBlock spb(QByteArray{char(isc_spb_version), char(isc_spb_current_version)});
    appendLogin(spb, credentials, AttachBlock::Service);
    if (!config.isEmpty())
        spb.shortString(isc_spb_config, config.toUtf8());
    // The engine lock folder is checked only when config is exactly the local provider text.
    if (config == providerConfig(Local))
        checkEngineLockFolder();
    const QByteArray name = pathBytes(serviceName);
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = 0;
    // Set before the attach call, so watching() already leaves the embedded engine unwatched.
    m_embedded = config.contains(QStringLiteral("Engine"));
    // The default applies only when no watch exists, so an earlier setReplyLimit, even with 0,
    // takes precedence.
    if (!m_watch && defaultReplyLimit().count() > 0)
        setReplyLimit(defaultReplyLimit());
    if (watching())
        m_watch->beginConnect();
    try {
        exchange([&] {
            isc_service_attach(status, static_cast<unsigned short>(name.size()), name.constData(),
                               &handle, static_cast<unsigned short>(spb.bytes().size()),
                               spb.bytes().constData());
        });
    } catch (const Error&) {
        // exchange throws only when watching() held, so m_watch exists here.
        m_watch->forget();
        throw;
    }
    if (watching())
        m_watch->endConnect();
    // The status is checked after endConnect, and m_handle is set only when the attach succeeded.
    checkStatus(status);
    m_handle = handle;
}

void ServiceManager::detach() {
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = m_handle;
    try {
        exchange([&] { isc_service_detach(status, &handle); });
    } catch (const Error&) {
        // release runs on both paths, so the handle is given up whether the call timed out, failed
        // or succeeded; checkStatus comes last.
        release();
        throw;
    }
    release();
    checkStatus(status);
}

void ServiceManager::start(const QByteArray& request) {
    if (!m_handle)
        throw Error(QStringLiteral("Service manager not attached"));
    std::vector<long> before;
    if (m_embedded) {
        // A console left over from an earlier service is finished, and its text dropped, before a
        // new one opens.
        finishConsole();
        m_console = std::make_unique<EngineConsole>();
        // The snapshot is taken before isc_service_start, so the threads the start creates show up
        // as new afterwards.
        before = processThreadIds();
    }
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = m_handle;
    exchange([&] {
        isc_service_start(status, &handle, nullptr, static_cast<unsigned short>(request.size()),
                          request.constData());
    });
    if (m_embedded)
        rememberNewThreads(before);
    // A status vector of 1 followed by a non-zero code marks a failed start; the console is closed
    // before checkStatus throws.
    if (status[0] == 1 && status[1] != 0)
        finishConsole();
    checkStatus(status);
}

void ServiceManager::rememberNewThreads(const std::vector<long>& before) {
    // The service thread is among the threads the start brought; a thread that was there
    // before belongs to the engine as a whole. Where the system names no threads, nothing is
    // waited for.
    if (before.empty())
        return;
    for (const long id : processThreadIds())
        if (!std::binary_search(before.begin(), before.end(), id))
            m_serviceThreads.push_back(id);
    // The list grows over several starts and is re-sorted after each, until release clears it.
    std::sort(m_serviceThreads.begin(), m_serviceThreads.end());
}

// The whole buffer comes back, including unused zero bytes after the answer.
QByteArray ServiceManager::query(const QByteArray& items, int bufferSize) {
    if (!m_handle)
        throw Error(QStringLiteral("Service manager not attached"));
    QByteArray buffer(bufferSize, '\0');
    ISC_STATUS_ARRAY status;
    isc_svc_handle handle = m_handle;
    exchange([&] {
        isc_service_query(status, &handle, nullptr, 0, nullptr,
                          static_cast<unsigned short>(items.size()), items.constData(),
                          static_cast<unsigned short>(buffer.size()), buffer.data());
    });
    checkStatus(status);
    return buffer;
}

QString ServiceManager::nextLine(bool* endOfOutput) {
    QByteArray answer;
    try {
        answer = query(QByteArray(1, char(isc_info_svc_line)), 65535);
    } catch (const Error&) {
        // A failed query also ends the console; its printed text is dropped, and the query's own
        // Error propagates.
        finishConsole();
        throw;
    }
    *endOfOutput = false;
    int pos = 0;
    // The answer is a run of items, each an item byte, some followed by a two-byte length.
    // Example: item isc_info_svc_line, bytes 5 and 0, then "hello" yields the line "hello".
    while (pos < answer.size()) {
        const char item = answer.at(pos++);
        if (item == char(isc_info_svc_line)) {
            const int length = readLength(answer, pos);
            pos += 2;
            // A line of length 0 is how the service marks the end of its output.
            if (length == 0) {
                *endOfOutput = true;
                endOfService();
                return {};
            }
            return QString::fromUtf8(answer.mid(pos, length));
        }
        // An answer that ends before any line item also counts as end of output.
        if (item == char(isc_info_end))
            break;
        if (item == char(isc_info_truncated))
            throw Error(QStringLiteral("Service output line too long"));
        if (item == char(isc_info_svc_timeout) || item == char(isc_info_data_not_ready))
            continue;
        throw Error(QStringLiteral("Unexpected item %1 in service answer").arg(int(item)));
    }
    *endOfOutput = true;
    endOfService();
    return {};
}

void ServiceManager::endOfService() {
    const QString printed = finishConsole();
    // Anything the embedded engine printed by the end counts as the service's failure.
    if (!printed.isEmpty())
        throw Error(consoleErrorText(printed));
}

QString ServiceManager::queryText(char item) {
    const QByteArray answer = query(QByteArray(1, item), 4096);
    // The answer must begin with the asked item; its length follows at offset 1 and the text at
    // offset 3.
    if (answer.isEmpty() || answer.at(0) != item)
        throw Error(QStringLiteral("Service item %1 not answered").arg(int(item)));
    const int length = readLength(answer, 1);
    return QString::fromUtf8(answer.mid(3, length));
}

} // namespace ds::fb
