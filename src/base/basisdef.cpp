/*
 * Keeps the program's basic settings as a list of "key=value" text lines with case-insensitive
 * keys, plus named string lists, in one process-wide instance. CreateBasisDef builds that
 * instance, whose constructor fills the defaults, BasisDef() hands it out, and DestroyBasisDef
 * drops it. The typed setters turn ints, floats, dates and bools into text and pass it to
 * SetValue. SetValue removes a key whose new text is empty, so an empty default is simply not
 * stored.
 */
#include "base/basisdef.h"

#include "base/datetimetext.h"
#include "base/helpers.h"

#include <QLocale>
#include <QSysInfo>

namespace ds {
namespace {

// The single instance lives in this function-local static; it is empty before CreateBasisDef and
// again after DestroyBasisDef.
std::unique_ptr<TBasisDef>& instance() {
    static std::unique_ptr<TBasisDef> basisDef;
    return basisDef;
}

struct EuroRate {
    const char* code;
    const char* row; // UTF-8 here; stored as text, written as Windows-1252 where it is written
};

// Each entry becomes one line "code=row" of the "EURO" named list, in this order.
constexpr EuroRate kEuroRates[] = {
    {"ATS", "13.7603,01.01.1999,31.12.2001,öS,\"Öster. Schilling\""},
    {"BEF", "40.3399,01.01.1999,31.12.2001,BFrs,\"Belgische Franc\""},
    {"DEM", "1.95583,01.01.1999,31.12.2001,DM,\"Deutsche Mark\""},
    {"ESP", "166.386,01.01.1999,31.12.2001,PTAS,\"Spanische Peseten\""},
    {"FIM", "5.94573,01.01.1999,31.12.2001,FMK,\"Finnmark\""},
    {"FRF", "6.55957,01.01.1999,31.12.2001,FF,\"Franz. Franc\""},
    {"IEP", "0.787564,01.01.1999,31.12.2001,Ir£,\"Irisches Pfund\""},
    {"ITL", "1936.27,01.01.1999,31.12.2001,Lira,\"Ital. Lire\""},
    {"LUF", "40.3399,01.01.1999,31.12.2001,LFr,\"Luxemb. Franc\""},
    {"NLG", "2.20371,01.01.1999,31.12.2001,HFL,\"Holl. Gulden\""},
    {"PTE", "200.482,01.01.1999,31.12.2001,ESC,\"Portug. Escudos\""},
    {"EUR", "1.00000,01.01.1999,31.12.2999,€,Euro"},
};

const QDate kZeroDate(1899, 12, 30);

} // namespace

// Keys set to an empty value here leave no line at all, because SetValue skips or removes them;
// GetValue still answers an empty string for them.
TBasisDef::TBasisDef(const QString& programFile, const QString& homeDir) {
    const char* textKeys1[] = {"ProgVersion", "ProgDatum", "BDEVersion", "BDEDatum"};
    for (const char* k : textKeys1)
        SetValue(QString::fromLatin1(k), {});
    SetDateValue(QStringLiteral("LastChangedTime"), kZeroDate);
    SetValue(QStringLiteral("LastChangedBed"), {});
    SetValue(QStringLiteral("LastChangedRechner"), {});
    SetDateValue(QStringLiteral("LastBackupTime"), kZeroDate);
    SetValue(QStringLiteral("LastBackupBed"), {});
    SetValue(QStringLiteral("LastBackupRechner"), {});
    SetValue(QStringLiteral("LastBackupPath"), {});
    SetBoolValue(QStringLiteral("LastBackupVerify"), false);
    SetValue(QStringLiteral("StdHighColor"), QStringLiteral("clLime"));
    SetValue(QStringLiteral("ExePath"), JoinPath(DirectoryPart(programFile), QString()));
    SetValue(QStringLiteral("ExeName"), FileNamePart(programFile));
    // Where Backup.ini, BackUp.Pro and the program's other files live (see programhome.h).
    SetValue(QStringLiteral("HomePath"), homeDir.isEmpty() ? GetValue(QStringLiteral("ExePath"))
                                                           : JoinPath(homeDir, QString()));
    SetValue(QStringLiteral("MandName"), {});
    SetValue(QStringLiteral("MandPfad"), {});
    SetIntValue(QStringLiteral("MandNr"), 0);
    SetValue(QStringLiteral("Group"), {});
    SetValue(QStringLiteral("BedName"), {});
    SetValue(QStringLiteral("RechnerName"), {});
    SetDateValue(QStringLiteral("VonGJahr"), kZeroDate);
    SetDateValue(QStringLiteral("BisGJahr"), kZeroDate);
    SetDateValue(QStringLiteral("AbgerBis"), kZeroDate);
    const char* intKeys[] = {"Jahr", "VonDebitor", "BisDebitor", "VonKreditor", "BisKreditor"};
    for (const char* k : intKeys)
        SetIntValue(QString::fromLatin1(k), 0);
    SetBoolValue(QStringLiteral("MehrLagerFaehig"), false);
    SetBoolValue(QStringLiteral("SaveWindowSize"), true);
    SetBoolValue(QStringLiteral("Standardmaske"), false);
    SetBoolValue(QStringLiteral("DisableTabMessages"), false);
    SetFloatValue(QStringLiteral("Aufschlag"), 0.0);
    const char* textKeys2[] = {"Password1", "Password2", "Filiale", "TempPfad"};
    for (const char* k : textKeys2)
        SetValue(QString::fromLatin1(k), {});
    SetBoolValue(QStringLiteral("FilialVerwaltung"), false);
    SetBoolValue(QStringLiteral("ShowFiliale"), false);
    const char* textKeys3[] = {"Mandant_QOR", "Velmora_MNU", "Velmora_DBS", "System_DAT",
                               "MenuFile",    "ProgPath",    "ProgTitle",   "ProgName",
                               "HelpName",    "HelpPath"};
    for (const char* k : textKeys3)
        SetValue(QString::fromLatin1(k), {});
    QStringList& euro = NamedList(QStringLiteral("EURO"));
    for (const auto& rate : kEuroRates)
        euro.append(QString::fromLatin1(rate.code) + u'=' + QString::fromUtf8(rate.row));
    // This overrides the false set earlier, so the stored value ends as "1".
    SetBoolValue(QStringLiteral("DisableTabMessages"), true);
    // RechnerName was set empty above, which stored nothing; it now gets the host name.
    SetValue(QStringLiteral("RechnerName"), ComputerName());
}

TBasisDef::~TBasisDef() = default;

// A linear scan where the first match wins. A line without '=' is compared as a whole, so
// "exepath" matches the line "ExePath=C:/x/".
qsizetype TBasisDef::indexOfKey(const QString& key) const {
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const QString& line = m_values.at(i);
        const qsizetype eq = line.indexOf(u'=');
        const QStringView name = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TBasisDef::GetValue(const QString& key) const {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? QString() : TextAfter(m_values.at(i), u'=');
}

// An existing key keeps its position, but its line is rewritten with the key as the caller spells
// it. For example, SetValue("exename", "a") on "ExeName=b" leaves "exename=a" at the same index.
void TBasisDef::SetValue(const QString& key, const QString& value) {
    const qsizetype i = indexOfKey(key);
    if (value.isEmpty()) {
        if (i >= 0)
            m_values.removeAt(i);
        return;
    }
    const QString line = key + u'=' + value;
    if (i >= 0)
        m_values[i] = line;
    else
        m_values.append(line);
}

void TBasisDef::SetIntValue(const QString& key, qint32 value) {
    SetValue(key, QString::number(value));
}

// The decimal separator follows the default locale, so 0.5 is stored as "0,5" under a German
// locale. Group separators are left out, and up to 15 significant digits are kept.
void TBasisDef::SetFloatValue(const QString& key, double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    SetValue(key, locale.toString(value, 'g', 15));
}

void TBasisDef::SetDateValue(const QString& key, const QDate& value) {
    SetValue(key, ShortDateText(value));
}

void TBasisDef::SetBoolValue(const QString& key, bool value) {
    SetValue(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// The lookup ignores case, and an empty list is created on first use. Each list is held through
// unique_ptr, so a reference returned here stays valid when m_lists grows.
QStringList& TBasisDef::NamedList(const QString& name) {
    for (auto& [listName, list] : m_lists)
        if (listName.compare(name, Qt::CaseInsensitive) == 0)
            return *list;
    m_lists.emplace_back(name, std::make_unique<QStringList>());
    return *m_lists.back().second;
}

// Must be called after CreateBasisDef and before DestroyBasisDef; the check is only a debug
// assertion.
TBasisDef& BasisDef() {
    Q_ASSERT(instance());
    return *instance();
}

// Calling this again replaces the instance, so references obtained earlier from BasisDef or
// NamedList no longer point to live data.
void CreateBasisDef(const QString& programFile, const QString& homeDir) {
    instance() = std::make_unique<TBasisDef>(programFile, homeDir);
}

void DestroyBasisDef() {
    instance().reset();
}

QString ComputerName() {
    return QSysInfo::machineHostName();
}

} // namespace ds
