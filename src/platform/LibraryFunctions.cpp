/*
 * Builds the translated install hints for a missing library or package; both library overloads end
 * in libraryPackage, while missingPackageMessage takes its package name ready-made.
 */
#include "platform/LibraryFunctions.h"

#include <QCoreApplication>

namespace Vorel {

QString libraryPackage(const QString &name, const QString &version)
{
    // The libraries whose package is named after their project, not the library.
    if (name == u"crypto" && version == u"3")
        return QStringLiteral("libssl3");
    // Any version is appended: "3" gives "libfftw3-single3".
    if (name == u"fftw3f")
        return QStringLiteral("libfftw3-single") + version;
    // The empty checks come first, as back() and front() need a character. "hunspell-1.7" with "0"
    // gets the hyphen, "avif" with "16" gives "libavif16".
    const bool betweenDigits =
        !name.isEmpty() && name.back().isDigit() && !version.isEmpty() && version.front().isDigit();
    return QStringLiteral("lib") + name + (betweenDigits ? QStringLiteral("-") : QString())
           + version;
}

QString missingLibraryMessage(const QString &name, const QString &version)
{
    // One arg() call fills all three places at once, so a "%" sequence inside a name is not
    // replaced again.
    return QCoreApplication::translate("Vorel::LibraryFunctions",
                                       "Install the package \u201c%1\u201d, which provides "
                                       "lib%2.so.%3.")
        .arg(libraryPackage(name, version), name, version);
}

QString missingLibraryMessage(const QString &name, int major)
{
    return missingLibraryMessage(name, QString::number(major));
}

QString missingPackageMessage(const QString &package)
{
    return QCoreApplication::translate("Vorel::LibraryFunctions", "Install the package \u201c%1\u201d.")
        .arg(package);
}

} // namespace Vorel
