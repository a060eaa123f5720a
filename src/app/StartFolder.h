#pragma once

#include <QString>

namespace platform {
class TDirectoryListBox;
}

// The folder the navigation lists show at start, from "SysSet.ext" beside the executable.
//
// On Linux the Windows values map as follows: "D:\Tavrisk" (the default) is the folder Tavrisk
// in the home folder; "C:" (the fallback) is the home folder; "~/..." lies in the home folder;
// a relative value lies below the launch folder; a trailing slash is ignored.
namespace app {

inline constexpr const char* SettingsFileName = "SysSet.ext";
inline constexpr const char* SettingsSection = "Photo Options";
inline constexpr const char* StartFolderKey = "SavePhotoPath";
inline constexpr const char* DefaultStartFolder = "D:\\Tavrisk";
inline constexpr const char* FallbackStartFolder = "C:";

// The running executable's full path, as the system reports it.
QString ExecutablePath();

// The settings file beside the executable: its folder followed by "SysSet.ext".
QString SettingsFilePath(const QString& executablePath);

// The configured value, or "D:\Tavrisk" when the file, the section or the key is missing.
QString ReadStartFolderSetting(const QString& settingsFilePath);

// A setting turned into a Linux path (not tested for existence).
QString MapFolderSetting(const QString& value, const QString& homeFolder, const QString& launchFolder);

// The start folder for a setting: its folder when that exists, otherwise the home folder.
QString ChooseStartFolder(const QString& value, const QString& homeFolder, const QString& launchFolder);

// The start folder for the executable at executablePath, with the user's home folder and the
// process's current folder.
QString StartFolderFor(const QString& executablePath);

// FormCreate's work: reads the setting and enters the start folder in the folder list.
// Throws platform::Exception when the folder cannot be entered.
void ApplyStartFolder(platform::TDirectoryListBox& folderList, const QString& executablePath);

} // namespace app
