#include "app/StartFolder.h"

#include "platform/navigation/DirectoryListBox.h"
#include "platform/settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

QString WithoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool IsWindowsName(const QString& value, const char* name)
{
    QString v = value;
    while (v.endsWith(QLatin1Char('\\')))
        v.chop(1);
    return v.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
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

QString ReadStartFolderSetting(const QString& settingsFilePath)
{
    const platform::TIniFile ini(settingsFilePath);
    return ini.ReadString(QLatin1String(SettingsSection), QLatin1String(StartFolderKey),
                          QLatin1String(DefaultStartFolder));
}

QString MapFolderSetting(const QString& value, const QString& homeFolder, const QString& launchFolder)
{
    if (value.isEmpty())
        return QString();
    if (IsWindowsName(value, DefaultStartFolder))
        return homeFolder + QStringLiteral("/Tavrisk");
    if (IsWindowsName(value, FallbackStartFolder))
        return homeFolder;
    if (value == QLatin1String("~"))
        return homeFolder;
    if (value.startsWith(QLatin1String("~/")))
        return WithoutTrailingSlashes(homeFolder + value.mid(1));
    if (QDir::isAbsolutePath(value))
        return WithoutTrailingSlashes(value);
    return WithoutTrailingSlashes(launchFolder + QLatin1Char('/') + value);
}

QString ChooseStartFolder(const QString& value, const QString& homeFolder, const QString& launchFolder)
{
    QString folder = MapFolderSetting(value, homeFolder, launchFolder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return homeFolder;
}

QString StartFolderFor(const QString& executablePath)
{
    return ChooseStartFolder(ReadStartFolderSetting(SettingsFilePath(executablePath)), QDir::homePath(),
                             QDir::currentPath());
}

void ApplyStartFolder(platform::TDirectoryListBox& folderList, const QString& executablePath)
{
    folderList.SetDirectory(StartFolderFor(executablePath));
}

} // namespace app
