#pragma once

// fuzz/run seeds a format's fuzz target with the files that format's test decodes, valid and
// broken alike: with GLIMORA_SEEDS naming a folder, each file is written there too.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

namespace testing {

inline void KeepAsSeed(const QByteArray& file)
{
    const QString folder = qEnvironmentVariable("GLIMORA_SEEDS");
    if (folder.isEmpty())
        return;
    QFile seed(folder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex()));
    if (!seed.open(QIODevice::WriteOnly) || seed.write(file) != file.size())
        qFatal("cannot write the seed %s", qPrintable(seed.fileName()));
}

} // namespace testing
