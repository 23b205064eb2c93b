#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Every driver here defines the libFuzzer entry point below. Built for libFuzzer it
// runs under the fuzzer's own main(); otherwise FuzzMain.cpp gives a main() that feeds
// it each file of the corpus folders named on its command line, as the suite does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace Vorel::Fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A GUI application on the offscreen platform, made once: text documents, fonts and
// images need one.
void ensureGuiApplication();

// The input as a file for parsers that take a path: an anonymous memory file, named
// by its /proc/self/fd link, which goes when this goes.
class InputFile final
{
public:
    InputFile(const uint8_t *data, size_t size);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    QByteArray path() const { return m_path; }
    QString pathText() const { return QString::fromLocal8Bit(m_path); }
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    QByteArray m_path;
};

} // namespace Vorel::Fuzz
