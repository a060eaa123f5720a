#pragma once

#include <QString>

namespace platform {
class TDirectoryListBox;
}

// The folder the navigation lists show at start, from "SysSet.ext": the first found of the one
// beside the executable, the user's in "$XDG_CONFIG_HOME/glimora/" and the machine's in
// "glimora/" of each folder of $XDG_CONFIG_DIRS.
//
// On Linux the Windows values map as follows: "D:\Tavrisk" (the default) is the folder Tavrisk
// in the home folder; "C:" (the fallback) is the home folder; "~/..." lies in the home folder;
// "$XDG_PICTURES_DIR" and "$XDG_PICTURES_DIR/..." lie in the user's pictures folder; a relative
// value lies below the launch folder; a trailing slash is ignored.
namespace app {

inline constexpr const char* SettingsFileName = "SysSet.ext";
inline constexpr const char* SettingsSection = "Photo Options";
inline constexpr const char* StartFolderKey = "SavePhotoPath";
inline constexpr const char* DefaultStartFolder = "D:\\Tavrisk";
inline constexpr const char* FallbackStartFolder = "C:";
inline constexpr const char* PicturesFolderToken = "$XDG_PICTURES_DIR";
inline constexpr const char* ViewSection = "View";
inline constexpr const char* SlideshowSecondsKey = "SlideshowSeconds";
inline constexpr int DefaultSlideshowSeconds = 4;
inline constexpr int MinSlideshowSeconds = 1;
inline constexpr int MaxSlideshowSeconds = 3600;

// The running executable's full path, as the system reports it.
QString ExecutablePath();

// The settings file beside the executable: its folder followed by "SysSet.ext".
QString SettingsFilePath(const QString& executablePath);

// The user's folder of settings: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString ConfigHome(const QString& homeFolder, const QString& xdgConfigHome);

// Where the settings file is looked for, in this order: beside the executable, in
// "<config home>/glimora/", then in "<folder>/glimora/" for each absolute folder of
// xdgConfigDirs (colon-separated; "/etc/xdg" when it names none).
QStringList SettingsFileCandidates(const QString& executablePath, const QString& homeFolder,
    const QString& xdgConfigHome, const QString& xdgConfigDirs);

// The first candidate that is a file the program can read; empty when there is none.
QString FindSettingsFile(const QStringList& candidates);

// The settings file the executable at executablePath reads, with $XDG_CONFIG_HOME and
// $XDG_CONFIG_DIRS: the first of the candidates found; empty when there is none.
QString SettingsFileFor(const QString& executablePath);

// The slideshow's seconds a picture for a value of "SlideshowSeconds": a whole number from 1
// to 3600, blanks around it allowed; anything else (none, empty, other text, out of range)
// gives 4.
int SlideshowSecondsFrom(const QString& value);
// What the program takes from its settings file, which it reads once, at start.
struct Settings {
    QString startFolder; // the configured value, or "D:\Tavrisk" when the section or key is missing
    int slideshowSeconds; // see SlideshowSecondsFrom ("[View]", "SlideshowSeconds")
};
// The settings in the file; an empty path, or a file that cannot be read, gives the defaults.
Settings ReadSettings(const QString& settingsFilePath);
// The settings of the file the executable at executablePath reads (SettingsFileFor).
Settings SettingsFor(const QString& executablePath);

// The user's pictures folder: XDG_PICTURES_DIR in "<config home>/user-dirs.dirs" (a quoted
// "$HOME/..." or absolute path), else ~/Pictures.
QString PicturesFolder(const QString& homeFolder, const QString& xdgConfigHome);

// A setting turned into a Linux path (not tested for existence).
QString MapFolderSetting(const QString& value, const QString& homeFolder, const QString& launchFolder,
    const QString& picturesFolder = QString());

// The start folder for a setting: its folder when that exists, otherwise the home folder.
QString ChooseStartFolder(const QString& value, const QString& homeFolder, const QString& launchFolder,
    const QString& picturesFolder = QString());

// The start folder for a configured value, with the user's home folder, the process's current
// folder and $XDG_CONFIG_HOME (for the pictures folder).
QString StartFolderFromSetting(const QString& value);
// The start folder for the executable at executablePath: its settings file's value, as above.
QString StartFolderFor(const QString& executablePath);

// Reads the setting and enters the start folder in the folder list. Throws
// platform::Exception when the folder cannot be entered.
void ApplyStartFolder(platform::TDirectoryListBox& folderList, const QString& executablePath);

} // namespace app
