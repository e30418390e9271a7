/*
 * Wraps file input and output for stored records. write goes through QSaveFile, so the target is
 * replaced only on commit. read returns the whole file or nullopt. moveAside renames a damaged
 * file under a unique timestamped name taken from the process clock, so tests can fix that name.
 */
#include "atomic_file.h"

#include "clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool AtomicFile::write(const QString& path, const QByteArray& data, int permissions) {
    // QSaveFile creates its temporary file beside the target, so the folder must exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The octal mask is translated bit by bit into Qt flags, and execute bits are not carried:
    // 0755 becomes owner read/write, group read and other read.
    if (permissions != 0) {
        QFile::Permissions p;
        if (permissions & 0400) p |= QFile::ReadOwner;
        if (permissions & 0200) p |= QFile::WriteOwner;
        if (permissions & 0040) p |= QFile::ReadGroup;
        if (permissions & 0020) p |= QFile::WriteGroup;
        if (permissions & 0004) p |= QFile::ReadOther;
        if (permissions & 0002) p |= QFile::WriteOther;
        f.setPermissions(p);
    }
    // A short write cancels, which leaves the old file untouched. commit then flushes the data and
    // renames the temporary file over the target.
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

std::optional<QByteArray> AtomicFile::read(const QString& path) {
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

QString AtomicFile::moveAside(const QString& path) {
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // Names that collide within the same millisecond get -1, -2 and so on appended after the
    // stamp.
    for (int n = 1; QFile::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}
