#pragma once

#include <QString>

struct dirent;

namespace platform {

// The process's current folder ("/" when it cannot be told, e.g. after it was removed).
QString CurrentFolder();

// An absolute, cleaned form of folder: a relative one is taken from the process's current
// folder, "." and ".." parts and a trailing slash go. "~" is an ordinary name here.
QString AbsoluteFolder(const QString& folder);

// Makes folder the process's current folder; throws platform::Exception with the
// system's text when it cannot be entered.
void EnterFolder(const QString& folder);

// True when path is folder or lies below it ("/" holds everything).
bool FolderHolds(const QString& folder, const QString& path);

// Kinds of a directory entry read from the folder open as dirFd; a symbolic link counts as
// what it points at.
bool EntryIsFolder(int dirFd, const dirent& entry);
bool EntryIsRegularFile(int dirFd, const dirent& entry);

} // namespace platform
