/*
 * Maps a file's name to a highlighter name and a display name without opening the file. Two hash
 * tables, built from literal lists on first use, hold the answers: one keyed by whole file name,
 * one by extension. codeLanguage() lower-cases the name once, then tries the whole name before the
 * part after the last dot. Keys in both tables must therefore be written in lower case, or they
 * can't match.
 */
#include "viewer/CodeLanguage.h"

#include "platform/LocalPath.h"

#include <QHash>
#include <initializer_list>

namespace Vorel {

namespace {

// The key list is a view of an array written in the braces at the call, so a group must not be
// kept; buildTable() copies its strings while that array still exists.
struct LanguageGroup
{
    const char *highlightName;
    const char *displayName;
    std::initializer_list<const char *> keys;
};

QHash<QString, CodeLanguage> buildTable(std::initializer_list<LanguageGroup> groups)
{
    QHash<QString, CodeLanguage> table;
    for (const LanguageGroup &group : groups) {
        // One value is shared by all keys of a group. Keys and highlighter names are read as
        // Latin-1, display names as UTF-8.
        const CodeLanguage language{QString::fromLatin1(group.highlightName),
                                    QString::fromUtf8(group.displayName)};
        // Inserting a key again replaces the earlier value, so if two groups listed the same key,
        // the later group would win.
        for (const char *key : group.keys)
            table.insert(QString::fromLatin1(key), language);
    }
    return table;
}

// Built on first use; a function-local static is safe to reach from any thread.
const QHash<QString, CodeLanguage> &languagesByFileName()
{
    static const QHash<QString, CodeLanguage> table = buildTable({
        {"makefile", "Makefile", {"makefile"}},
        {"dockerfile", "Dockerfile", {"dockerfile"}},
        {"ruby", "Ruby", {"gemfile", "podfile"}},
        {"bash", "Git Ignore", {".gitignore"}},
        {"bash", "Environment", {".env"}},
        {"bash", "Shell", {".zshrc", ".bashrc"}},
        {"swift", "Swift", {"package.swift"}},
    });
    return table;
}

const QHash<QString, CodeLanguage> &languagesByExtension()
{
    // Several groups may share a highlighter name and differ in what is displayed: "toml" and
    // "ini" are both highlighted as "ini" but shown as TOML and INI. Extension keys carry no dot.
    static const QHash<QString, CodeLanguage> table = buildTable({
        {"swift", "Swift", {"swift"}},
        {"javascript", "JavaScript", {"js", "mjs", "cjs", "jsx"}},
        {"typescript", "TypeScript", {"ts", "tsx", "mts", "cts"}},
        {"json", "JSON", {"json", "jsonc", "geojson", "webmanifest"}},
        {"css", "CSS", {"css"}},
        {"scss", "SCSS", {"scss", "sass"}},
        {"less", "Less", {"less"}},
        {"xml", "HTML", {"html", "htm", "xhtml", "vue", "svelte"}},
        {"xml", "XML", {"xml", "svg", "plist", "xib", "storyboard", "csproj", "entitlements"}},
        {"markdown", "Markdown", {"md", "markdown", "mdown", "mkd", "mdx"}},
        {"python", "Python", {"py", "pyw", "pyi"}},
        {"ruby", "Ruby", {"rb", "rake", "gemspec"}},
        {"go", "Go", {"go"}},
        {"rust", "Rust", {"rs"}},
        {"java", "Java", {"java"}},
        {"kotlin", "Kotlin", {"kt", "kts"}},
        {"scala", "Scala", {"scala", "sc"}},
        {"c", "C", {"c", "h"}},
        {"cpp", "C++", {"cpp", "cc", "cxx", "hpp", "hh", "hxx"}},
        {"objectivec", "Objective-C", {"m", "mm"}},
        {"csharp", "C#", {"cs", "csx"}},
        {"fsharp", "F#", {"fs", "fsx"}},
        {"php", "PHP", {"php"}},
        {"bash", "Shell", {"sh", "bash", "zsh", "fish", "command"}},
        {"powershell", "PowerShell", {"ps1", "psm1"}},
        {"yaml", "YAML", {"yml", "yaml"}},
        {"ini", "TOML", {"toml"}},
        {"ini", "INI", {"ini", "cfg", "conf", "editorconfig"}},
        {"properties", "Properties", {"properties"}},
        {"sql", "SQL", {"sql"}},
        {"graphql", "GraphQL", {"graphql", "gql"}},
        {"dart", "Dart", {"dart"}},
        {"lua", "Lua", {"lua"}},
        {"r", "R", {"r"}},
        {"perl", "Perl", {"pl", "pm"}},
        {"elixir", "Elixir", {"ex", "exs"}},
        {"erlang", "Erlang", {"erl"}},
        {"haskell", "Haskell", {"hs"}},
        {"clojure", "Clojure", {"clj", "cljs", "edn"}},
        {"diff", "Diff", {"diff", "patch"}},
        {"gradle", "Gradle", {"gradle"}},
        {"protobuf", "Protocol Buffers", {"proto"}},
        {"latex", "LaTeX", {"tex"}},
        {"dockerfile", "Dockerfile", {"dockerfile"}},
        {"makefile", "Makefile", {"mk", "make"}},
    });
    return table;
}

} // namespace

std::optional<CodeLanguage> codeLanguage(const QUrl &url)
{
    // Only compared, never handed back to the file system, so text is fine here.
    const QString name = displayName(fileNameBytes(url)).toLower();
    // The whole name goes first so that ".gitignore" is found as such; its extension "gitignore"
    // is in neither table.
    const auto &byName = languagesByFileName();
    if (const auto it = byName.constFind(name); it != byName.cend())
        return *it;
    // Only the last dot counts: "app.test.ts" is looked up as "ts", and ".env.local" as "local",
    // which has no entry. A name that ends in a dot gives an empty extension and so no language.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A hidden name's dot counts too, so ".editorconfig" reads as INI.
    if (dot < 0)
        return std::nullopt;
    const auto &byExtension = languagesByExtension();
    if (const auto it = byExtension.constFind(name.mid(dot + 1)); it != byExtension.cend())
        return *it;
    return std::nullopt;
}

} // namespace Vorel
