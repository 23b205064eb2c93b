/*
 * Gives the fuzz drivers a GUI application made on first use and an input file held in memory.
 */
#include "FuzzSupport.h"

#include <QGuiApplication>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace Vorel::Fuzz {

void ensureGuiApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "vorel-fuzz";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> application =
        std::make_unique<QGuiApplication>(argc, argv);
}

InputFile::InputFile(const uint8_t *data, size_t size)
    : m_fd(::memfd_create("vorel-fuzz-input", MFD_CLOEXEC))
{
    if (m_fd < 0)
        return;
    size_t written = 0;
    // write() may take fewer bytes than asked, so each round continues after those already
    // written.
    while (written < size) {
        const ssize_t count = ::write(m_fd, data + written, size - written);
        if (count <= 0)
            break;
        written += size_t(count);
    }
    m_path = "/proc/self/fd/" + QByteArray::number(m_fd);
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace Vorel::Fuzz
