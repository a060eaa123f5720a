#pragma once

#include <QString>

namespace platform {

// The text the error report shows for a failed system call on a file or folder.
QString IoErrorText(int err);

// Throws platform::Exception with IoErrorText(err), of the kind ReadError.
[[noreturn]] void RaiseIoError(int err);

} // namespace platform
