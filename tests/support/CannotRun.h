#pragma once

// A case that cannot run here (a service or tool is missing) is skipped on a developer's
// machine and fails in CI (CI=true), so it never passes there as skipped.

#include <QtTest>

#define CANNOT_RUN(message)                                                                            \
    do {                                                                                               \
        if (qgetenv("CI") == "true")                                                                   \
            QFAIL(message);                                                                            \
        QSKIP(message);                                                                                \
    } while (false)
