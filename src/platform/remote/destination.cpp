/*
 * Turns the key-value settings of a job into a list of remote destinations, and collects German
 * problem lines for destinations that cannot be used as written. ReadDestinations walks the
 * numbers 1 to kMaxDestinations and reads each number's fields through a SettingReader bound to
 * that number. It hands sftp and s3 destinations to readSftp and readS3. A destination counts as
 * usable when reading it added no problem. Secrets resolve through secretValue, and s3 keys fall
 * back first to environment variables and then to an AWS credentials file read by
 * ReadAwsCredentials.
 */
#include "platform/remote/destination.h"

#include <QDir>
#include <QFile>

namespace ds::remote {
namespace {

// Adds a slash only when it is missing, so a path that already ends in one is unchanged.
QString withSlash(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

QString homeFile(const QString& relative) {
    return QDir::homePath() + u'/' + relative;
}

// Keys come first from the written fields or their env: variables. Only when both are empty do
// they come from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, and only when both are still empty
// from the credentials file's profile. A pair given only in part stops both fallbacks and is
// reported below.
void readS3(Destination& d, const SettingReader& field, QStringList& problems) {
    const QString where = QStringLiteral("Auslagerung %1").arg(d.number);
    d.endpoint = field(QStringLiteral("Endpunkt")).trimmed();
    d.region = field(QStringLiteral("Region")).trimmed();
    d.bucket = field(QStringLiteral("Bucket")).trimmed();
    d.prefix = field(QStringLiteral("Praefix")).trimmed();
    // Path style is used unless Adressierung is "host" in any letter case; an empty or other value
    // keeps path style.
    d.pathStyle = field(QStringLiteral("Adressierung"))
                      .trimmed()
                      .compare(QLatin1String("host"), Qt::CaseInsensitive) != 0;
    bool missing = false;
    // Both calls share one missing flag, so one problem line covers either variable.
    d.accessKey = secretValue(field(QStringLiteral("Zugangsschluessel")).trimmed(), missing);
    d.secret = secretValue(field(QStringLiteral("Geheimnis")), missing);
    if (missing)
        problems << QStringLiteral("%1: eine Umgebungsvariable für den Schlüssel fehlt").arg(where);
    if (d.accessKey.isEmpty() && d.secret.isEmpty()) {
        d.accessKey = qEnvironmentVariable("AWS_ACCESS_KEY_ID");
        d.secret = qEnvironmentVariable("AWS_SECRET_ACCESS_KEY");
    }
    if (d.accessKey.isEmpty() && d.secret.isEmpty()) {
        QString profile = field(QStringLiteral("Profil")).trimmed();
        if (profile.isEmpty())
            profile = QStringLiteral("default");
        // AWS_SHARED_CREDENTIALS_FILE is used when it is set, even to empty text; otherwise
        // .aws/credentials under the home folder is used.
        const QString file = qEnvironmentVariableIsSet("AWS_SHARED_CREDENTIALS_FILE")
                                 ? qEnvironmentVariable("AWS_SHARED_CREDENTIALS_FILE")
                                 : homeFile(QStringLiteral(".aws/credentials"));
        const AwsKeys keys = ReadAwsCredentials(file, profile);
        d.accessKey = keys.accessKey;
        d.secret = keys.secret;
    }
    if (d.endpoint.isEmpty() || d.bucket.isEmpty())
        problems << QStringLiteral("%1: Endpunkt und Bucket müssen angegeben sein").arg(where);
    if (d.accessKey.isEmpty() || d.secret.isEmpty())
        problems << QStringLiteral("%1: Zugangsschlüssel oder Geheimnis fehlt").arg(where);
    // The default region is set after the checks, so an empty region is never reported.
    if (d.region.isEmpty())
        d.region = QStringLiteral("us-east-1");
}

void readSftp(Destination& d, const SettingReader& field, QStringList& problems) {
    const QString where = QStringLiteral("Auslagerung %1").arg(d.number);
    d.host = field(QStringLiteral("Host")).trimmed();
    const QString port = field(QStringLiteral("Port")).trimmed();
    // An empty Port keeps the default of 22. A value that is not a number, or lies outside 1 to
    // 65535, is reported, and port keeps what toInt returned (0 when not a number).
    if (!port.isEmpty()) {
        bool ok = false;
        d.port = port.toInt(&ok);
        if (!ok || d.port <= 0 || d.port > 65535)
            problems << QStringLiteral("%1: Port \"%2\" ist keine Portnummer").arg(where, port);
    }
    d.user = field(QStringLiteral("Benutzer")).trimmed();
    d.keyFile = field(QStringLiteral("Schluesseldatei")).trimmed();
    // Only a leading "~/" is expanded to the home folder; other paths stay as written.
    if (d.keyFile.startsWith(QLatin1String("~/")))
        d.keyFile = homeFile(d.keyFile.mid(2));
    bool missing = false;
    d.password = secretValue(field(QStringLiteral("Passwort")), missing);
    d.passphrase = secretValue(field(QStringLiteral("Passphrase")), missing);
    if (missing)
        problems << QStringLiteral("%1: eine Umgebungsvariable für das Passwort fehlt").arg(where);
    d.folder = field(QStringLiteral("Pfad")).trimmed();
    if (d.host.isEmpty() || d.user.isEmpty())
        problems << QStringLiteral("%1: Host und Benutzer müssen angegeben sein").arg(where);
    // This check is skipped when an env: variable was missing, since that case already has its own
    // problem line.
    if (d.keyFile.isEmpty() && d.password.isEmpty() && !missing)
        problems << QStringLiteral("%1: Schlüsseldatei oder Passwort fehlt").arg(where);
}

} // namespace

// A secret as written, or read from the environment for "env:NAME". Sets missing when the
// variable is not set.
QString secretValue(const QString& written, bool& missing) {
    // The prefix is case-sensitive, so "ENV:X" is a literal secret. Any other text, including
    // empty text, is returned unchanged and leaves missing untouched.
    if (!written.startsWith(QLatin1String("env:")))
        return written;
    // The name is trimmed, so "env: NAME " reads NAME; an empty name counts as missing.
    const QByteArray variable = written.mid(4).trimmed().toLocal8Bit();
    if (variable.isEmpty() || !qEnvironmentVariableIsSet(variable.constData())) {
        missing = true;
        return {};
    }
    return qEnvironmentVariable(variable.constData());
}

// Number 2 with field "Host" gives "Auslagerung.2.Host".
QString DestinationKey(int number, const QString& field) {
    return QStringLiteral("Auslagerung.%1.%2").arg(number).arg(field);
}

// Built only from folder, user, host, port, bucket and prefix. For sftp, an empty folder becomes
// "/", and others get a leading and a trailing slash. For s3, the prefix is joined as written,
// with no slash added.
QString Destination::address() const {
    switch (kind) {
    case Kind::Folder:
        return withSlash(QDir::fromNativeSeparators(folder));
    case Kind::Sftp: {
        QString path = folder.isEmpty() ? QStringLiteral("/") : withSlash(folder);
        if (!path.startsWith(u'/'))
            path.prepend(u'/');
        return QStringLiteral("sftp://%1@%2:%3%4").arg(user, host).arg(port).arg(path);
    }
    case Kind::S3:
        return QStringLiteral("s3://%1/%2").arg(bucket, prefix);
    }
    return {};
}

DestinationList ReadDestinations(const SettingReader& setting) {
    DestinationList result;
    // Numbers whose Art is empty are skipped, so gaps are allowed and the order follows the
    // numbers.
    for (int n = 1; n <= kMaxDestinations; ++n) {
        // Captures n by reference; it is used only within the same iteration.
        const SettingReader field = [&](const QString& name) {
            return setting(DestinationKey(n, name));
        };
        // Art is trimmed and lower-cased, so "SFTP" selects sftp.
        const QString kind = field(QStringLiteral("Art")).trimmed().toLower();
        if (kind.isEmpty())
            continue;
        Destination d;
        d.number = n;
        // Comparing the problem count before and after ties usable to this destination's own
        // problems only.
        const qsizetype problemsBefore = result.problems.size();
        if (kind == QLatin1String("ordner")) {
            d.kind = Kind::Folder;
            d.folder = field(QStringLiteral("Pfad")).trimmed();
            if (d.folder.isEmpty())
                result.problems << QStringLiteral("Auslagerung %1: der Ordner fehlt").arg(n);
        } else if (kind == QLatin1String("sftp")) {
            d.kind = Kind::Sftp;
            readSftp(d, field, result.problems);
        } else if (kind == QLatin1String("s3")) {
            d.kind = Kind::S3;
            readS3(d, field, result.problems);
        } else {
            result.problems << QStringLiteral("Auslagerung %1: Art \"%2\" ist unbekannt (ordner, "
                                              "sftp oder s3)")
                                   .arg(n)
                                   .arg(field(QStringLiteral("Art")).trimmed());
            // An unknown kind is reported and left out of the list, unlike a known kind with
            // problems, which is kept with usable false.
            continue;
        }
        d.usable = result.problems.size() == problemsBefore;
        d.keep = field(QStringLiteral("Aufbewahren")).trimmed();
        d.name = field(QStringLiteral("Name")).trimmed();
        // When no Name is given, the name equals the address.
        if (d.name.isEmpty())
            d.name = d.address();
        result.destinations.append(d);
    }
    return result;
}

// The first match in list order wins. The number is compared as exact decimal text, so "2" finds
// destination 2 but "02" does not. The pointer refers into list and stays valid while list is
// unchanged.
const Destination* FindDestination(const QList<Destination>& list, const QString& which) {
    for (const Destination& d : list) {
        if (d.name.compare(which, Qt::CaseInsensitive) == 0 ||
            d.address().compare(which, Qt::CaseInsensitive) == 0 ||
            QString::number(d.number) == which)
            return &d;
    }
    return nullptr;
}

AwsKeys ReadAwsCredentials(const QString& path, const QString& profile) {
    AwsKeys keys;
    QFile file(path);
    // A file that cannot be opened gives two empty strings.
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inProfile = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Each section header decides whether the following lines count. The profile name must
            // match exactly, letter case included.
            inProfile = line.mid(1, line.size() - 2).trimmed() == profile;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inProfile || eq < 0)
            continue;
        // Key names match in any letter case, and a later line overwrites an earlier value of the
        // same key.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("aws_access_key_id"))
            keys.accessKey = value;
        else if (key == QLatin1String("aws_secret_access_key"))
            keys.secret = value;
    }
    return keys;
}

} // namespace ds::remote
