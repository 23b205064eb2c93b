/*
 * Checks which highlighter name and display name codeLanguage gives for a file URL. QTest runs
 * language_data first to fill a table, then language once for each row of it. The rows come from
 * extensionGroups, two for each extension, and from whole file names written by hand. A null
 * highlightName in a row means that no language is expected, and language takes a separate branch
 * for it.
 */
#include "viewer/CodeLanguage.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

class CodeLanguageTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void language_data();
    void language();
};

namespace {

// Two groups may share a highlightName and differ in displayName: xml serves both HTML and XML,
// ini both TOML and INI. So both columns have to be compared.
struct Group
{
    const char *highlightName;
    const char *displayName;
    QStringList extensions;
};

// Every language the code viewer knows, written out independently of the code's table.
const QList<Group> &extensionGroups()
{
    static const QList<Group> groups{
        {"swift", "Swift", {u"swift"_s}},
        {"javascript", "JavaScript", {u"js"_s, u"mjs"_s, u"cjs"_s, u"jsx"_s}},
        {"typescript", "TypeScript", {u"ts"_s, u"tsx"_s, u"mts"_s, u"cts"_s}},
        {"json", "JSON", {u"json"_s, u"jsonc"_s, u"geojson"_s, u"webmanifest"_s}},
        {"css", "CSS", {u"css"_s}},
        {"scss", "SCSS", {u"scss"_s, u"sass"_s}},
        {"less", "Less", {u"less"_s}},
        {"xml", "HTML", {u"html"_s, u"htm"_s, u"xhtml"_s, u"vue"_s, u"svelte"_s}},
        {"xml",
         "XML",
         {u"xml"_s, u"svg"_s, u"plist"_s, u"xib"_s, u"storyboard"_s, u"csproj"_s,
          u"entitlements"_s}},
        {"markdown", "Markdown", {u"md"_s, u"markdown"_s, u"mdown"_s, u"mkd"_s, u"mdx"_s}},
        {"python", "Python", {u"py"_s, u"pyw"_s, u"pyi"_s}},
        {"ruby", "Ruby", {u"rb"_s, u"rake"_s, u"gemspec"_s}},
        {"go", "Go", {u"go"_s}},
        {"rust", "Rust", {u"rs"_s}},
        {"java", "Java", {u"java"_s}},
        {"kotlin", "Kotlin", {u"kt"_s, u"kts"_s}},
        {"scala", "Scala", {u"scala"_s, u"sc"_s}},
        {"c", "C", {u"c"_s, u"h"_s}},
        {"cpp", "C++", {u"cpp"_s, u"cc"_s, u"cxx"_s, u"hpp"_s, u"hh"_s, u"hxx"_s}},
        {"objectivec", "Objective-C", {u"m"_s, u"mm"_s}},
        {"csharp", "C#", {u"cs"_s, u"csx"_s}},
        {"fsharp", "F#", {u"fs"_s, u"fsx"_s}},
        {"php", "PHP", {u"php"_s}},
        {"bash", "Shell", {u"sh"_s, u"bash"_s, u"zsh"_s, u"fish"_s, u"command"_s}},
        {"powershell", "PowerShell", {u"ps1"_s, u"psm1"_s}},
        {"yaml", "YAML", {u"yml"_s, u"yaml"_s}},
        {"ini", "TOML", {u"toml"_s}},
        {"ini", "INI", {u"ini"_s, u"cfg"_s, u"conf"_s, u"editorconfig"_s}},
        {"properties", "Properties", {u"properties"_s}},
        {"sql", "SQL", {u"sql"_s}},
        {"graphql", "GraphQL", {u"graphql"_s, u"gql"_s}},
        {"dart", "Dart", {u"dart"_s}},
        {"lua", "Lua", {u"lua"_s}},
        {"r", "R", {u"r"_s}},
        {"perl", "Perl", {u"pl"_s, u"pm"_s}},
        {"elixir", "Elixir", {u"ex"_s, u"exs"_s}},
        {"erlang", "Erlang", {u"erl"_s}},
        {"haskell", "Haskell", {u"hs"_s}},
        {"clojure", "Clojure", {u"clj"_s, u"cljs"_s, u"edn"_s}},
        {"diff", "Diff", {u"diff"_s, u"patch"_s}},
        {"gradle", "Gradle", {u"gradle"_s}},
        {"protobuf", "Protocol Buffers", {u"proto"_s}},
        {"latex", "LaTeX", {u"tex"_s}},
        {"dockerfile", "Dockerfile", {u"dockerfile"_s}},
        {"makefile", "Makefile", {u"mk"_s, u"make"_s}},
    };
    return groups;
}

// The file name doubles as the row's tag, so it should be unique among the rows. Both names come
// out non-null here, which keeps these rows apart from those that expect no language.
void addRow(const QString &fileName, const char *highlightName, const char *displayName)
{
    // The name goes in as an argument, so that a percent sign in it could not be taken for a
    // format directive.
    QTest::addRow("%s", qPrintable(fileName))
        << fileName << QString::fromLatin1(highlightName) << QString::fromUtf8(displayName);
}

} // namespace

void CodeLanguageTest::language_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("highlightName"); // null: no language
    QTest::addColumn<QString>("displayName");

    // On a mismatch QCOMPARE leaves the function at once, before a row is added. The number must
    // change together with the list.
    QCOMPARE(extensionGroups().size(), 45);
    for (const Group &group : extensionGroups()) {
        // For swift this gives source.swift and SOURCE.SWIFT, both expecting Swift.
        for (const QString &extension : group.extensions) {
            addRow(u"source."_s + extension, group.highlightName, group.displayName);
            // Extensions are matched without regard to case.
            addRow(u"SOURCE."_s + extension.toUpper(), group.highlightName, group.displayName);
        }
    }

    // Names that decide before the extension does, whatever their case.
    addRow(u"Makefile"_s, "makefile", "Makefile");
    addRow(u"dockerfile"_s, "dockerfile", "Dockerfile");
    addRow(u"Gemfile"_s, "ruby", "Ruby");
    addRow(u"Podfile"_s, "ruby", "Ruby");
    addRow(u".gitignore"_s, "bash", "Git Ignore");
    addRow(u".env"_s, "bash", "Environment");
    addRow(u".zshrc"_s, "bash", "Shell");
    addRow(u".bashrc"_s, "bash", "Shell");
    addRow(u"Package.swift"_s, "swift", "Swift");
    // The extension mk decides here; the bare GNUmakefile further down has none and gets no
    // language.
    addRow(u"GNUmakefile.mk"_s, "makefile", "Makefile");
    addRow(u"rules.make"_s, "makefile", "Makefile");
    // Only the last extension counts: py, not tar or gz.
    addRow(u"archive.tar.gz.py"_s, "python", "Python");

    // No language.
    QTest::newRow("log") << u"server.log"_s << QString() << QString();
    QTest::newRow("no extension") << u"README"_s << QString() << QString();
    QTest::newRow("GNUmakefile") << u"GNUmakefile"_s << QString() << QString();
    // A dot with nothing after it leaves no extension to match.
    QTest::newRow("trailing dot") << u"notes."_s << QString() << QString();
}

void CodeLanguageTest::language()
{
    QFETCH(QString, fileName);
    QFETCH(QString, highlightName);
    QFETCH(QString, displayName);
    // The test creates no such file, so the answer has to come from the URL alone.
    const auto language = codeLanguage(QUrl::fromLocalFile(u"/src/project/"_s + fileName));
    if (highlightName.isNull()) {
        // language is empty when this check holds, so the message must test it before reading
        // displayName.
        QVERIFY2(!language, qPrintable(language ? language->displayName : QString()));
        return;
    }
    // Stops here on an empty result, which the two comparisons below could not dereference.
    QVERIFY(language);
    QCOMPARE(language->highlightName, highlightName);
    QCOMPARE(language->displayName, displayName);
}

QTEST_GUILESS_MAIN(CodeLanguageTest)
#include "CodeLanguageTest.moc"
