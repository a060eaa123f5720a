/*
 * Turns the program's location and the environment into the settings and the folder to start in.
 * Candidate settings files are listed in order of precedence, the first readable one is parsed,
 * and its folder value is mapped to a Linux path that is used only if it is a directory, with the
 * home folder as the fallback. The functions that take folders as arguments do the deciding, while
 * thin wrappers feed them the environment and the current directory. No state is kept between
 * calls, so each one reads the files afresh.
 */
#include "app/StartFolder.h"

#include "platform/navigation/DirectoryListBox.h"
#include "platform/settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

QString WithoutTrailingSlashes(QString path)
{
    // The size check keeps the root: "/" stays "/", while "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool IsWindowsName(const QString& value, const char* name)
{
    QString v = value;
    // Only the value is stripped, so name must be passed without a trailing backslash or it can
    // never match.
    while (v.endsWith(QLatin1Char('\\')))
        v.chop(1);
    return v.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// An absolute path, without trailing slashes; empty for anything else.
QString AbsoluteOrNothing(const QString& path)
{
    return QDir::isAbsolutePath(path) ? WithoutTrailingSlashes(path) : QString();
}

// The value of XDG_PICTURES_DIR in the text of "user-dirs.dirs": a shell assignment of a quoted
// "$HOME/..." or absolute path. Empty when it is missing or of another form.
QString PicturesFromUserDirs(const QByteArray& text, const QString& homeFolder)
{
    QString found;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("XDG_PICTURES_DIR="))
            continue;
        const QByteArray quoted = line.mid(int(qstrlen("XDG_PICTURES_DIR=")));
        // The size check rejects a lone quote, which would both start and end the text. A line
        // skipped here leaves an earlier assignment in force.
        if (quoted.size() < 2 || !quoted.startsWith('"') || !quoted.endsWith('"'))
            continue;
        QString value;
        const QString inner = QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
        // A backslash yields the character after it, so \" becomes a plain quote; one at the very
        // end stays as it is.
        for (qsizetype i = 0; i < inner.size(); ++i)
            value += inner[i] == QLatin1Char('\\') && i + 1 < inner.size() ? inner[++i] : inner[i];
        // With home "/home/u", "$HOME/Pics" loses its first five characters and becomes
        // "/home/u/Pics". "$HOMEX" is not expanded and then fails as not absolute.
        if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/")))
            value = homeFolder + value.mid(5);
        found = AbsoluteOrNothing(value); // as in the shell, the last assignment counts
    }
    return found;
}

} // namespace

QString ExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString SettingsFilePath(const QString& executablePath)
{
    return QFileInfo(executablePath).absolutePath() + QLatin1Char('/') + QLatin1String(SettingsFileName);
}

QString ConfigHome(const QString& homeFolder, const QString& xdgConfigHome)
{
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
    const QString own = AbsoluteOrNothing(xdgConfigHome);
    return own.isEmpty() ? homeFolder + QStringLiteral("/.config") : own;
}

QStringList SettingsFileCandidates(const QString& executablePath, const QString& homeFolder,
    const QString& xdgConfigHome, const QString& xdgConfigDirs)
{
    const QString inFolder = QStringLiteral("/glimora/") + QLatin1String(SettingsFileName);
    QStringList candidates{SettingsFilePath(executablePath), ConfigHome(homeFolder, xdgConfigHome) + inFolder};
    QStringList machine;
    for (const QString& folder : xdgConfigDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (const QString absolute = AbsoluteOrNothing(folder); !absolute.isEmpty())
            machine << absolute + inFolder;
    // The standard folder steps in only when the list holds no absolute entry, so "etc:/opt/x/"
    // gives just the one under "/opt/x".
    if (machine.isEmpty())
        machine << QStringLiteral("/etc/xdg") + inFolder;
    return candidates + machine;
}

QString FindSettingsFile(const QStringList& candidates)
{
    // The first usable file wins outright: files are not merged, so a key it lacks is not sought
    // in later ones.
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return candidate;
    }
    return QString();
}

QString PicturesFolder(const QString& homeFolder, const QString& xdgConfigHome)
{
    QFile file(ConfigHome(homeFolder, xdgConfigHome) + QStringLiteral("/user-dirs.dirs"));
    // Only the first 65536 bytes are searched, which bounds the read.
    const QString configured = file.open(QIODevice::ReadOnly) ? PicturesFromUserDirs(file.read(1 << 16), homeFolder)
                                                              : QString();
    return configured.isEmpty() ? homeFolder + QStringLiteral("/Pictures") : configured;
}

Settings ReadSettings(const QString& settingsFilePath)
{
    QByteArray text;
    if (!settingsFilePath.isEmpty()) {
        QFile file(settingsFilePath);
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    using platform::TIniFile;
    return {TIniFile::ReadStringFromText(text, QLatin1String(SettingsSection), QLatin1String(StartFolderKey),
                QLatin1String(DefaultStartFolder)),
        SlideshowSecondsFrom(
            TIniFile::ReadStringFromText(text, QLatin1String(ViewSection), QLatin1String(SlideshowSecondsKey), {}))};
}

Settings SettingsFor(const QString& executablePath) { return ReadSettings(SettingsFileFor(executablePath)); }

QString MapFolderSetting(const QString& value, const QString& homeFolder, const QString& launchFolder,
    const QString& picturesFolder)
{
    // Without this, an empty value would reach the last line and name the launch folder.
    if (value.isEmpty())
        return QString();
    const QLatin1String pictures(PicturesFolderToken);
    // The token must stand alone or be followed by a slash; a longer name that merely begins with
    // it is treated as an ordinary value.
    if (value == pictures || value.startsWith(pictures + QLatin1Char('/')))
        return WithoutTrailingSlashes(picturesFolder + value.mid(pictures.size()));
    if (IsWindowsName(value, DefaultStartFolder))
        return homeFolder + QStringLiteral("/Tavrisk");
    if (IsWindowsName(value, FallbackStartFolder))
        return homeFolder;
    if (value == QLatin1String("~"))
        return homeFolder;
    // mid(1) keeps the slash, so "~/a/" gives "/home/u/a". "~bob" is not expanded and counts as
    // relative.
    if (value.startsWith(QLatin1String("~/")))
        return WithoutTrailingSlashes(homeFolder + value.mid(1));
    if (QDir::isAbsolutePath(value))
        return WithoutTrailingSlashes(value);
    return WithoutTrailingSlashes(launchFolder + QLatin1Char('/') + value);
}

QString ChooseStartFolder(const QString& value, const QString& homeFolder, const QString& launchFolder,
    const QString& picturesFolder)
{
    QString folder = MapFolderSetting(value, homeFolder, launchFolder, picturesFolder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    // Returned without checking that it exists.
    return homeFolder;
}

QString SettingsFileFor(const QString& executablePath)
{
    return FindSettingsFile(SettingsFileCandidates(executablePath, QDir::homePath(),
        qEnvironmentVariable("XDG_CONFIG_HOME"),
        qEnvironmentVariable("XDG_CONFIG_DIRS")));
}

int SlideshowSecondsFrom(const QString& value)
{
    bool ok = false;
    const int seconds = value.trimmed().toInt(&ok, 10);
    // Out-of-range numbers are not clamped: they give the default, as do "2.5", "5s" and an empty
    // value.
    return ok && seconds >= MinSlideshowSeconds && seconds <= MaxSlideshowSeconds ? seconds : DefaultSlideshowSeconds;
}

QString StartFolderFromSetting(const QString& value)
{
    const QString home = QDir::homePath();
    // A relative setting is resolved against the current directory at the time of this call.
    return ChooseStartFolder(value, home, QDir::currentPath(), PicturesFolder(home, qEnvironmentVariable("XDG_CONFIG_HOME")));
}

QString StartFolderFor(const QString& executablePath) { return StartFolderFromSetting(SettingsFor(executablePath).startFolder); }

void ApplyStartFolder(platform::TDirectoryListBox& folderList, const QString& executablePath)
{
    folderList.SetDirectory(StartFolderFor(executablePath));
}

} // namespace app
