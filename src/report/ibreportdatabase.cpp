#include "report/ibreportdatabase.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/ibdatabase.h"
#include "platform/reportengine/valueformat.h"

#include <ibase.h>

#include <QRegularExpression>

namespace ds {
namespace {

// One open result set. Each row is read whole in next(), so that a failing blob read or an
// unsupported column ends the dataset with its message instead of escaping from value().
class IBReportDataset : public report::Dataset {
public:
    explicit IBReportDataset(std::unique_ptr<fb::Statement> statement)
        : m_statement(std::move(statement)) {
        for (const fb::Column& column : m_statement->columns())
            m_fields << (column.alias.isEmpty() ? column.name : column.alias);
    }

    QStringList fieldNames() const override { return m_fields; }

    bool next() override {
        m_row.clear();
        if (!m_error.isEmpty())
            return false;
        try {
            if (!m_statement->fetch())
                return false;
            const QList<fb::Column>& columns = m_statement->columns();
            m_row.reserve(columns.size());
            for (int i = 0; i < columns.size(); ++i)
                m_row << reportValue(columns.at(i), i);
            return true;
        } catch (const fb::Error& e) {
            m_row.clear();
            m_error = e.text();
            return false;
        }
    }

    QVariant value(int field) const override {
        return field >= 0 && field < m_row.size() ? m_row.at(field) : QVariant();
    }

    QString errorText() const override { return m_error; }

    bool isBinaryField(int field) const override {
        const QList<fb::Column>& columns = m_statement->columns();
        return field >= 0 && field < columns.size() && columns.at(field).holdsBytes();
    }

private:
    // The engine takes numbers, dates, booleans, texts and bytes (binary blobs and OCTETS columns
    // as QByteArray: a picture object draws them, a text shows them as hex digits),
    // CHAR columns without the blanks that pad them to their length. NUMERIC and DECIMAL
    // values come as exact decimals (a double would lose digits of NUMERIC(18,4)), FLOAT
    // values as single precision, so that they print without the noise of a double.
    QVariant reportValue(const fb::Column& column, int index) const {
        const QVariant value = m_statement->value(index);
        if (value.isNull())
            return value;
        const bool scaledInteger = column.sqltype == SQL_SHORT || column.sqltype == SQL_LONG ||
                                   column.sqltype == SQL_INT64;
        if (scaledInteger && column.sqlscale < 0)
            return report::decimalValue(m_statement->decimalText(index));
        if (column.sqltype == SQL_FLOAT)
            return QVariant(float(value.toDouble()));
        if (column.sqltype == SQL_TEXT && value.typeId() == QMetaType::QString) {
            QString text = value.toString();
            qsizetype end = text.size();
            while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
                --end;
            text.truncate(end);
            return text;
        }
        return value;
    }

    std::unique_ptr<fb::Statement> m_statement;
    QStringList m_fields;
    QVariantList m_row;
    QString m_error;
};

} // namespace

IBReportDatabase::IBReportDatabase(fb::IBDatabase* database) : m_database(database) {}

QString IBReportDatabase::tableSelect(const QString& tableName) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    QString name = tableName.trimmed();
    if (plain.match(name).hasMatch()) {
        name = name.toUpper();
    } else if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
               name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("select * from \"%1\"").arg(name);
}

std::unique_ptr<report::Dataset> IBReportDatabase::openTable(const QString& tableName) {
    return open(tableSelect(tableName));
}

std::unique_ptr<report::Dataset> IBReportDatabase::openQuery(const QString& sql) {
    return open(sql);
}

std::unique_ptr<report::Dataset> IBReportDatabase::open(const QString& sql) {
    m_error.clear();
    if (!m_database || !m_database->connected()) {
        m_error = QStringLiteral("Die Datenbankverbindung ist nicht geöffnet.");
        return nullptr;
    }
    fb::IBTrans* trans = m_database->defaultTransaction();
    if (!trans) {
        m_error = QStringLiteral("Die Datenbankverbindung hat keine Transaktion.");
        return nullptr;
    }
    try {
        if (!trans->active())
            trans->startTransaction();
        auto statement = std::make_unique<fb::Statement>();
        statement->prepare(trans->transaction(), sql);
        // A report only reads: a statement that could change data is never run.
        if (!statement->isSelect()) {
            m_error = QStringLiteral("Nur Select-Anweisungen sind erlaubt: %1").arg(sql.trimmed());
            return nullptr;
        }
        statement->execute();
        return std::make_unique<IBReportDataset>(std::move(statement));
    } catch (const fb::Error& e) {
        m_error = e.text();
        return nullptr;
    }
}

} // namespace ds
