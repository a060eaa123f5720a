/*
 * Turns the errno value of a failed system call into a short text and throws it as a ReadError
 * Exception; codes without a text of their own keep their number.
 */
#include "platform/files/IoError.h"

#include "platform/errors/ErrorReport.h"

#include <cerrno>

namespace platform {

QString IoErrorText(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("File access denied");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Path not found");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    default:
        return QStringLiteral("I/O error %1").arg(err);
    }
}

void RaiseIoError(int err)
{
    throw Exception(IoErrorText(err), ErrorKind::ReadError);
}

} // namespace platform
