#pragma once
// Where a job's archives are copied off the machine. A job names zero or more destinations in
// its section of Datensicherung.conf, each under keys "Auslagerung.<n>.<Feld>" (n = 1 … 9):
//
//   Auslagerung.1.Art=ordner        a mounted folder (NAS, SMB, NFS): Pfad
//   Auslagerung.2.Art=sftp          Host, Port (22), Benutzer, Schluesseldatei or Passwort, Pfad
//   Auslagerung.3.Art=s3            Endpunkt, Region, Bucket, Praefix, Adressierung (pfad|host),
//                                   Zugangsschluessel and Geheimnis, or Profil
//   Auslagerung.<n>.Name            the name --from and the log use (default: its address)
//   Auslagerung.<n>.Aufbewahren     its own count of archives kept (default: the job's)
//
// A secret (Passwort, Geheimnis, and the key file's pass phrase Passphrase) is kept in the file,
// which is readable by its owner only, or given as "env:VARIABLE" and then read from the
// environment. An s3 destination without keys takes AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY,
// else the profile (Profil, default "default") of ~/.aws/credentials.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ds::remote {

enum class Kind { Folder, Sftp, S3 };

constexpr int kMaxDestinations = 9;

struct Destination {
    int number = 0; // n of its keys
    Kind kind = Kind::Folder;
    QString name;
    QString folder; // ordner: the local folder; sftp: the folder on the server
    QString host;
    int port = 22;
    QString user;
    QString keyFile;
    QString password; // sftp: password, or the key file's pass phrase (passphrase)
    QString passphrase;
    QString endpoint;
    QString region;
    QString bucket;
    QString prefix;
    bool pathStyle = true;
    QString accessKey;
    QString secret;
    QString keep;       // its own "Aufbewahren"; empty: the job's
    bool usable = true; // false: a problem of DestinationList names what is missing

    // The address shown in the log and in lists: "/mnt/nas/kunde/",
    // "sftp://sicherung@backup.example:22/kunde/", "s3://sicherung/kunde/". Never a secret.
    QString address() const;
};

// The value of a key of the job's section (empty when it is not set).
using SettingReader = std::function<QString(const QString& key)>;

struct DestinationList {
    QList<Destination> destinations;
    QStringList problems; // German lines: a destination that cannot be used as written
};

// The destinations of a job, in the order of their numbers. Secrets given as "env:…" and the
// keys of an s3 destination are resolved here; a missing one is a problem, named by its field,
// never by its value.
DestinationList ReadDestinations(const SettingReader& setting);

// The destination that --from names: by its name or address (letter case aside) or its number;
// nullptr when none.
const Destination* FindDestination(const QList<Destination>& list, const QString& which);

// The key of a destination's field, "Auslagerung.2.Host".
QString DestinationKey(int number, const QString& field);

// The keys of the s3 profile in an AWS credentials file (INI, "[profile]" sections with
// aws_access_key_id and aws_secret_access_key). Empty strings when missing.
struct AwsKeys {
    QString accessKey;
    QString secret;
};
AwsKeys ReadAwsCredentials(const QString& path, const QString& profile);

// A secret as written, or read from the environment for "env:NAME". Sets missing when the
// variable is not set.
QString secretValue(const QString& written, bool& missing);

} // namespace ds::remote
