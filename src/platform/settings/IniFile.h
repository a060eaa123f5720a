#pragma once

#include <QString>

namespace platform {

// Reads values from an INI file (UTF-8). Section and key names match without regard to case;
// a value loses blanks at both ends and one pair of enclosing matching quotes, and is cut to
// 2047 characters. The default applies when the file, the section or the key is missing; a
// key with an empty value gives the empty text. The file is only ever read.
class TIniFile {
public:
    static constexpr int MaxValueLength = 2047;

    explicit TIniFile(const QString& fileName);

    QString FileName() const { return fileName_; }
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;

    // The same rules applied to INI text held in memory.
    static QString ReadStringFromText(const QByteArray& text, const QString& section, const QString& key,
        const QString& defaultValue);

private:
    QString fileName_;
};

} // namespace platform
