#pragma once
// The program-wide store of named settings (texts). Keys are matched without regard to case;
// a key is present only with a non-empty value. Created once at start-up before any window.

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace ds {

class TBasisDef {
public:
    // programFile: the program's full file name (gives ExePath and ExeName). homeDir: the
    // folder of the program's files (HomePath); empty means the program's own folder.
    explicit TBasisDef(const QString& programFile, const QString& homeDir = {});
    ~TBasisDef();
    TBasisDef(const TBasisDef&) = delete;
    TBasisDef& operator=(const TBasisDef&) = delete;

    QString GetValue(const QString& key) const;
    void SetValue(const QString& key, const QString& value);
    void SetIntValue(const QString& key, qint32 value);
    void SetFloatValue(const QString& key, double value);
    void SetDateValue(const QString& key, const QDate& value);
    void SetBoolValue(const QString& key, bool value);
    // The secondary list of that name, created empty on first use.
    QStringList& NamedList(const QString& name);

    const QStringList& values() const { return m_values; }

private:
    qsizetype indexOfKey(const QString& key) const;

    QStringList m_values;
    std::vector<std::pair<QString, std::unique_ptr<QStringList>>> m_lists;
};

// The one instance; created by CreateBasisDef at start-up, reachable until DestroyBasisDef.
TBasisDef& BasisDef();
void CreateBasisDef(const QString& programFile, const QString& homeDir = {});
void DestroyBasisDef();

// The computer's name, empty when the system does not tell it.
QString ComputerName();

} // namespace ds
