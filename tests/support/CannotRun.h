#pragma once

// A case that cannot run here (a service or tool is missing) is skipped on a developer's
// machine and fails in CI (CI=true), so it never passes there as skipped.

#include <QStandardPaths>
#include <QtTest>

#define CANNOT_RUN(message)          \
    do {                             \
        if (qgetenv("CI") == "true") \
            QFAIL(message);          \
        QSKIP(message);              \
    } while (false)

// The programs a test runs: one missing fails the test on every machine, not only in CI
// (scripts/deps installs them all).
#define NEED_TOOLS(...)                                                                                 \
    do {                                                                                                \
        for (const char* tool : {__VA_ARGS__})                                                          \
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())                      \
                QFAIL(qPrintable(QStringLiteral("%1 is missing: scripts/deps installs it").arg(tool))); \
    } while (false)

// The shared X display of scripts/services, and the programs a test runs on it.
#define NEED_DISPLAY_AND_TOOLS(...)                                                               \
    do {                                                                                          \
        if (qEnvironmentVariableIsEmpty("DISPLAY"))                                               \
            CANNOT_RUN("DISPLAY is not set: start Xvfb and openbox with scripts/services start"); \
        NEED_TOOLS(__VA_ARGS__);                                                                  \
    } while (false)
