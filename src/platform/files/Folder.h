#pragma once

#include <QByteArray>
#include <QString>

struct dirent;

namespace platform {

// The process's current folder ("/" when it cannot be told, e.g. after it was removed).
// Paths come in two forms: native, the file system's bytes, which reach every file; and
// text for showing, where a byte that is not UTF-8 shows as U+FFFD.
QString CurrentFolder();
QByteArray NativeCurrentFolder();

// An absolute, cleaned form of folder: a relative one is taken from the process's current
// folder, "." and ".." parts and a trailing slash go. "~" is an ordinary name here.
QString AbsoluteFolder(const QString& folder);
QByteArray NativeAbsoluteFolder(const QByteArray& folder);

// Makes folder the process's current folder; throws platform::Exception with the
// system's text when it cannot be entered.
void EnterFolder(const QString& folder);
void EnterFolder(const QByteArray& folder);
// The same, and the folder must also let its entries be read.
void EnterReadableFolder(const QByteArray& folder);

// False when nothing, or a folder (or a link to one), is at the native path. Anything else counts as
// a file: a FIFO or a device, and an entry that cannot be examined because its folder can no
// longer be read; a load refuses to open those with the message of any file it cannot open.
bool IsFile(const QByteArray& nativePath);

// True when path is folder or lies below it ("/" holds everything).
bool FolderHolds(const QString& folder, const QString& path);

// Kinds of a directory entry read from the folder open as dirFd; a symbolic link counts as
// what it points at.
bool EntryIsFolder(int dirFd, const dirent& entry);
bool EntryIsRegularFile(int dirFd, const dirent& entry);

} // namespace platform
