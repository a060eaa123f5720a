#pragma once

// The program's memory limit lowered for a test.

#include <QByteArray>
#include <QtGlobal>

namespace glimora_test {

// Sets GLIMORA_MEMORY_LIMIT to bytes for the life of the object.
class MemoryLimit {
public:
    explicit MemoryLimit(qint64 bytes) { qputenv("GLIMORA_MEMORY_LIMIT", QByteArray::number(bytes)); }
    ~MemoryLimit() { qunsetenv("GLIMORA_MEMORY_LIMIT"); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};

} // namespace glimora_test
