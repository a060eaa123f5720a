#pragma once

#include <QByteArray>
#include <QFile>

#include "../tests/support/PeakMemory.h"

// A size field of /proc/self/status (or of another process's) in KiB ("VmHWM:" is the peak
// resident size; unlike ru_maxrss it does not carry the parent's size over a fork and exec), -1
// when unknown.
using glimora_test::StatusKiB;

inline long PeakResidentKiB() { return StatusKiB("VmHWM:"); }
