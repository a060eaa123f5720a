/*
 * Looks up one value in INI text and falls back to a default when it is not there. Each read opens
 * the file afresh and hands its bytes to the in-memory reader, so nothing is cached between calls.
 * The search returns a view into those bytes, which must outlive it; unquoting and cutting to
 * length come last, on the value found.
 */
#include "platform/settings/IniFile.h"

#include <QFile>

#include <optional>

namespace platform {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArrayView Trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool SameName(QByteArrayView a, const QString& b)
{
    return QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0;
}

// The raw value of the first matching key in the first matching section.
std::optional<QByteArrayView> FindValue(QByteArrayView text, const QString& section, const QString& key)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    bool inSection = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // Either CR or LF ends a line, so CR LF yields an extra empty line, which is skipped
        // below.
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = Trimmed(text.sliced(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (inSection)
                return std::nullopt; // only the first section of that name counts
            qsizetype close = line.indexOf(']');
            // Without a closing bracket the name runs to the end of the line: "[Print" opens
            // section Print.
            if (close < 0)
                close = line.size();
            inSection = SameName(Trimmed(line.sliced(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        // Splits at the first equals sign, so a=b=c gives key a the value b=c.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        if (SameName(Trimmed(line.first(equals)), key))
            return Trimmed(line.sliced(equals + 1));
    }
    return std::nullopt;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    return ReadStringFromText(file.readAll(), section, key, defaultValue);
}

QString TIniFile::ReadStringFromText(const QByteArray& text, const QString& section, const QString& key,
    const QString& defaultValue)
{
    const std::optional<QByteArrayView> found = FindValue(text, section, key);
    if (!found)
        return defaultValue;
    QByteArrayView raw = *found;
    // Blanks were trimmed before this, so those inside the quotes survive. The size check keeps a
    // lone quote from counting as both ends.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.sliced(1, raw.size() - 2);
    QString value = QString::fromUtf8(raw);
    if (value.size() > MaxValueLength) {
        value.truncate(MaxValueLength);
        // A cut through a surrogate pair would leave half a character, so that half goes too,
        // leaving 2046 units.
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value;
}

} // namespace platform
