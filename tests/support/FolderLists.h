#pragma once

// What tests read off the folder and file lists.

#include "platform/navigation/DirectoryListBox.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace glimora_test {

// Long enough for a change on disk to show: the lists show one within a second.
constexpr int kShowsWithin = 1000;

// The folder list's rows, top to bottom.
inline QStringList Rows(const platform::TDirectoryListBox& list)
{
    QStringList rows;
    for (int i = 0; i < list.Count(); ++i)
        rows << list.Item(i);
    return rows;
}

// What a list showing folder watches: the folder, and the folder above it for the folder's own entry.
inline QStringList WatchesOf(const QString& folder)
{
    return {folder, QFileInfo(folder).path()};
}

} // namespace glimora_test
