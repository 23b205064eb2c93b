#pragma once

#include <QLibrary>
#include <QString>

namespace Vorel {

// Looks up one function of a loaded library into its pointer, and remembers whether any
// lookup failed.
class LibrarySymbols
{
public:
    explicit LibrarySymbols(QLibrary &library)
        : m_library(library)
    {
    }

    template <typename Function> void operator()(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(m_library.resolve(name));
        m_isComplete = m_isComplete && function != nullptr;
    }

    bool isComplete() const { return m_isComplete; }

private:
    QLibrary &m_library;
    bool m_isComplete = true;
};

// The Debian package that installs the system library `name` of `version`
// ("lib<name>.so.<version>"): the library's name with its version, a hyphen between two
// digits ("libhunspell-1.7-0"), save where Debian names the package otherwise.
QString libraryPackage(const QString &name, const QString &version);

// What a feature tells the user when the library it opens on first use is missing, after
// a sentence of its own on what it cannot do: which package to install.
QString missingLibraryMessage(const QString &name, const QString &version);
QString missingLibraryMessage(const QString &name, int major);

// The same for what is no library the program opens itself (the toolkit's plug-ins, a
// program it runs): the package to install.
QString missingPackageMessage(const QString &package);

// The table of functions `Table` (made by VOREL_FUNCTION_TABLE) of the system library
// `name` whose file name ends in `version` ("lib<name>.so.<version>"), which some
// libraries spell other than as a number. Call it once and keep the answer: the library
// stays loaded for the rest of the process, as its threads may still run at exit. Null
// when the library or one of the functions is missing.
template <typename Table>
const Table *loadLibraryFunctions(const QString &name, const QString &version)
{
    QLibrary library(name, version);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return nullptr;
    static Table table;
    LibrarySymbols resolve(library);
    Table::fill(table, resolve);
    return resolve.isComplete() ? &table : nullptr;
}

// The same for the usual major version number.
template <typename Table> const Table *loadLibraryFunctions(const QString &name, int major)
{
    return loadLibraryFunctions<Table>(name, QString::number(major));
}

} // namespace Vorel

// For the lists of function names the tables are made from (X(name) per function): a
// table's pointer member, and its lookup.
#define VOREL_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define VOREL_RESOLVE_FUNCTION(name) resolve(table.name, #name);

// The struct `Table` with one pointer per function the list `functions` names, and the
// lookups that fill it.
#define VOREL_FUNCTION_TABLE(Table, functions)                                                     \
    struct Table                                                                                   \
    {                                                                                              \
        functions(VOREL_FUNCTION_POINTER) static void fill(Table &table,                           \
                                                           ::Vorel::LibrarySymbols &resolve)       \
        {                                                                                          \
            functions(VOREL_RESOLVE_FUNCTION)                                                      \
        }                                                                                          \
    };
