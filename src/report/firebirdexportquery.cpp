#include "report/firebirdexportquery.h"

#include "platform/dbf/tablewriter.h"
#include "platform/firebird/fberror.h"
#include "report/sqlexport/exportfile.h"
#include "report/tpprint.h"

#include <cstring>

namespace ds::report {
namespace {

// The stored integer of a fixed-point column, unscaled: "-1234.567890" gives -1234567890.
qint64 unscaledValue(const fb::Statement& statement, int column) {
    QString digits = statement.decimalText(column);
    digits.remove(u'.');
    return digits.toLongLong();
}

// The client interface's dates count days from 17 November 1858, the Julian day 2 400 001;
// its times count ten-thousandths of a second.
constexpr qint64 kFirstDateJulianDay = 2400001;
constexpr quint32 kTimeUnitsPerMsec = 10;
constexpr quint32 kMsecsPerDay = 86400000;

template <typename T> T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Write> class BufferCopier final : public ColumnCopier {
public:
    BufferCopier(const char* data, const short* null, Write write)
        : m_data(data), m_null(null), m_write(std::move(write)) {}
    void copy(dbf::TableWriter& table, int field) const override {
        if (*m_null >= 0)
            m_write(table, field, m_data);
    }

private:
    const char* m_data;
    const short* m_null;
    Write m_write;
};

template <typename Write>
std::unique_ptr<ColumnCopier> bufferCopier(const fb::Statement& s, int column, Write write) {
    return std::make_unique<BufferCopier<Write>>(s.buffer(column), s.nullIndicator(column),
                                                 std::move(write));
}

// A stored integer: whole, or unscaled with `scale` decimals.
template <typename T>
std::unique_ptr<ColumnCopier> integerCopier(const fb::Statement& s, int column, ValueKind kind,
                                            int scale) {
    if (kind == ValueKind::Integer)
        return bufferCopier(s, column, [](dbf::TableWriter& t, int field, const char* p) {
            t.setInteger(field, load<T>(p));
        });
    if (kind == ValueKind::Scaled)
        return bufferCopier(s, column, [scale](dbf::TableWriter& t, int field, const char* p) {
            t.setScaled(field, load<T>(p), scale);
        });
    return nullptr;
}

std::unique_ptr<ColumnCopier> numberCopier(const fb::Statement& s, int column, int type,
                                           ValueKind kind, int scale) {
    switch (type) {
    case sqltype::Short:
        return integerCopier<qint16>(s, column, kind, scale);
    case sqltype::Long:
        return integerCopier<qint32>(s, column, kind, scale);
    case sqltype::Int64:
        return integerCopier<qint64>(s, column, kind, scale);
    case sqltype::Float:
        return bufferCopier(s, column, [](dbf::TableWriter& t, int field, const char* p) {
            t.setDouble(field, double(load<float>(p)));
        });
    default:
        return bufferCopier(s, column, [](dbf::TableWriter& t, int field, const char* p) {
            t.setDouble(field, load<double>(p));
        });
    }
}

std::unique_ptr<ColumnCopier> dateCopier(const fb::Statement& s, int column, int type) {
    if (type == sqltype::Date)
        return bufferCopier(s, column, [](dbf::TableWriter& t, int field, const char* p) {
            t.setDate(field, QDate::fromJulianDay(kFirstDateJulianDay + load<qint32>(p)));
        });
    return bufferCopier(s, column, [](dbf::TableWriter& t, int field, const char* p) {
        const quint32 msecs = load<quint32>(p + sizeof(qint32)) / kTimeUnitsPerMsec;
        t.setJulianTimestamp(field, kFirstDateJulianDay + load<qint32>(p),
                             msecs < kMsecsPerDay ? int(msecs) : 0);
    });
}

} // namespace

QString notASelectMessage(const QString& statement) {
    QString shown = trimBlanks(statement).simplified();
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("...");
    return QStringLiteral("Keine SELECT-Anweisung, nicht ausgeführt: %1").arg(shown);
}

FirebirdExportQuery::FirebirdExportQuery(TpPrint& print, const ReportRun& run)
    : m_print(print), m_run(run) {}

FirebirdExportQuery::~FirebirdExportQuery() {
    close();
}

bool FirebirdExportQuery::connect() {
    // Read in UTF8 whatever character set the data has: the table is written in Windows-1252
    // here, where a character it cannot hold becomes "?", instead of the server refusing the
    // whole result ("Cannot transliterate character between character sets"). The report
    // module's own setting is back in place once the connection stands.
    fb::IBDatabase& database = *m_print.IBDatabase;
    const QString setting = database.lcCtype();
    database.setLcCtype(QStringLiteral("UTF8"));
    const bool connected = m_print.ConnectDatabase(m_run);
    database.setLcCtype(setting);
    return connected;
}

void FirebirdExportQuery::disconnect() noexcept {
    close();
    try {
        // The statement handle belongs to the attachment: drop it before the detach.
        m_statement.free();
    } catch (const fb::Error&) {
        // A connection that is gone took the statement along; the detach below tells.
    }
    try {
        m_print.IBDatabase->close();
    } catch (const fb::Error& e) {
        logText(m_print.onLog, e.text());
    }
}

void FirebirdExportQuery::open(const QString& statement) {
    close();
    m_columns.clear();
    fb::IBTrans& trans = *m_print.IBTrans;
    // The export only reads: a selected procedure or EXECUTE BLOCK that would change data
    // (also in an autonomous transaction) fails its section instead.
    if (!trans.active())
        trans.transaction().start(m_print.IBDatabase->attachment(),
                                  fb::Transaction::Access::ReadOnly);
    m_statement.prepare(trans.transaction(), statement);
    if (!m_statement.isSelect()) {
        m_statement.free();
        throw fb::Error(notASelectMessage(statement));
    }
    m_statement.execute();
    m_open = true;
    for (const fb::Column& c : m_statement.columns())
        m_columns.push_back(
            {c.alias, c.sqltype, c.sqlscale, c.sqlsubtype, c.sqllen / c.bytesPerCharacter()});
}

bool FirebirdExportQuery::fetch() {
    return m_open && m_statement.fetch();
}

QVariant FirebirdExportQuery::value(int column) const {
    if (m_statement.isNull(column))
        return {};
    const ExportColumn& c = m_columns.at(std::size_t(column));
    switch (c.sqltype) {
    case sqltype::Timestamp:
        return m_statement.storedTimestamp(column);
    case sqltype::Text:
    case sqltype::Varying:
        // UTF-8 as text; a column in NONE as it is stored (the program's data has always been
        // Windows-1252 there), without a way through Unicode and back.
        if (m_statement.columns().at(column).holdsUtf8())
            return m_statement.value(column);
        return m_statement.textBytes(column);
    case sqltype::Short:
    case sqltype::Long:
    case sqltype::Int64:
        // Exact digits rather than the layer's double for fixed-point columns.
        if (c.sqlscale < 0)
            return unscaledValue(m_statement, column);
        return m_statement.value(column);
    default:
        return m_statement.value(column);
    }
}

std::unique_ptr<ColumnCopier> FirebirdExportQuery::copier(int column, ValueKind kind) const {
    const ExportColumn& c = m_columns.at(std::size_t(column));
    const int type = c.sqltype & ~1;
    const fb::Column& described = m_statement.columns().at(column);
    const int length = described.sqllen;
    // Text in UTF-8 becomes Windows-1252 with "?" for what it cannot hold (a CHAR keeps its
    // padding, which the field's width cuts); other text goes in as stored.
    if (described.holdsUtf8() && (type == sqltype::Text || type == sqltype::Varying)) {
        if (type == sqltype::Text)
            return bufferCopier(m_statement, column,
                                [length](dbf::TableWriter& t, int field, const char* p) {
                                    t.setText(field, QString::fromUtf8(p, length));
                                });
        return bufferCopier(m_statement, column, [](dbf::TableWriter& t, int field, const char* p) {
            t.setText(field, QString::fromUtf8(p + sizeof(qint16), load<qint16>(p)));
        });
    }
    switch (type) {
    case sqltype::Text:
        return bufferCopier(m_statement, column,
                            [length](dbf::TableWriter& t, int field, const char* p) {
                                t.setTextBytes(field, QByteArrayView(p, length));
                            });
    case sqltype::Varying:
        return bufferCopier(m_statement, column, [](dbf::TableWriter& t, int field, const char* p) {
            t.setTextBytes(field, QByteArrayView(p + sizeof(qint16), load<qint16>(p)));
        });
    case sqltype::Short:
    case sqltype::Long:
    case sqltype::Int64:
        return numberCopier(m_statement, column, type, kind, -c.sqlscale);
    case sqltype::Float:
    case sqltype::Double:
        return kind == ValueKind::Double ? numberCopier(m_statement, column, type, kind, 0)
                                         : nullptr;
    case sqltype::Date:
    case sqltype::Timestamp:
        return dateCopier(m_statement, column, type);
    default:
        return nullptr;
    }
}

void FirebirdExportQuery::close() noexcept {
    if (!m_open)
        return;
    m_open = false;
    try {
        m_statement.close();
    } catch (const fb::Error&) {
        // Only a broken connection fails here; the section's outcome is decided already, and
        // the next open or the detach reports the broken connection.
    }
}

} // namespace ds::report
