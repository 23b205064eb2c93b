/*
 * Holds the words and lexical settings by which source text in many languages is coloured, and
 * looks words up in them. A chain of Table calls gathers one language's settings and words, and
 * build() turns the words into a map from word to token class. The chains run once, on the first
 * request, into a hash keyed by language name that stays unchanged from then on. syntaxRules()
 * hands out pointers into that hash, which the highlighter keeps while it colours. classOf() then
 * answers for a single word, knowing nothing of the text around it.
 */
#include "viewer/SyntaxRules.h"

#include <QHash>
#include <array>

namespace Vorel {

namespace {

using enum TokenClass;

// Indexed by the numeric value of TokenClass, so the order here must be the enum's. A surplus
// entry fails to compile, but a missing one leaves a null pointer at the end and a swapped pair
// gives wrong names, both without a diagnostic.
constexpr std::array<const char *, tokenClassCount> classNames = {
    "keyword", "built_in",       "type",     "literal",  "number",   "string",  "comment",
    "meta",    "title.function", "attr",     "tag",      "name",     "section", "emphasis",
    "strong",  "code",           "addition", "deletion", "variable", "symbol",  "regexp",
};

// Builds one table; the word lists are space-separated.
class Table
{
public:
    // The name given here becomes the table's key in the hash, so it is the exact spelling that
    // syntaxRules() accepts.
    explicit Table(const char *name) { m_rules.name = QString::fromLatin1(name); }

    // Calls add up: a table may call this, or the wrappers below, several times for the same
    // class. Words are folded to lower case only if caseInsensitive() has already run, so in a
    // chain that call must come before the first word list; otherwise a listed capital could never
    // match the folded word in classOf().
    Table &words(TokenClass tokenClass, const char *list)
    {
        // The lists are written as adjacent string literals that the compiler joins, so each piece
        // but the last needs its trailing space. Without it "register " and "restrict" would fuse
        // into the single word "registerrestrict".
        const QStringList split =
            QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &word : split)
            m_entries.append({m_rules.caseInsensitive ? word.toLower() : word, tokenClass});
        return *this;
    }
    // These four only fix the token class. Their order in a chain matters when a word is in two
    // lists, because build() keeps the first.
    Table &keywords(const char *list) { return words(keyword, list); }
    Table &types(const char *list) { return words(type, list); }
    Table &literals(const char *list) { return words(literal, list); }
    Table &builtIns(const char *list) { return words(builtIn, list); }
    // The comma operator binds more loosely than the assignment: the field is set first and the
    // expression then yields the table, which keeps the chain going. The other one-line setters
    // work alike.
    Table &mode(SyntaxMode m) { return m_rules.mode = m, *this; }
    // Affects words() calls made after it, as well as lookups in the finished table.
    Table &caseInsensitive() { return m_rules.caseInsensitive = true, *this; }
    // Replaces both markers at once, so a language with two, such as PHP with "//" and "#", must
    // pass them in a single call.
    Table &lineComment(const char *a, const char *b = "")
    {
        m_rules.lineComment = QString::fromLatin1(a);
        m_rules.lineComment2 = QString::fromLatin1(b);
        return *this;
    }
    // Replaces the markers and the nesting flag together. Calling it again without the third
    // argument therefore switches nesting off.
    Table &blockComment(const char *open, const char *close, bool nested = false)
    {
        m_rules.blockCommentOpen = QString::fromLatin1(open);
        m_rules.blockCommentClose = QString::fromLatin1(close);
        m_rules.nestedComments = nested;
        return *this;
    }
    // Sets block comments that do not nest. A language whose comments do nest calls blockComment()
    // again after this; in the reverse order this call would reset the flag to false.
    Table &cStyleComments() { return lineComment("//").blockComment("/*", "*/"); }
    // Replaces the whole set of quote characters rather than adding to it. A chain that leaves
    // this out keeps the set SyntaxRules starts with.
    Table &quotes(const char *q) { return m_rules.quotes = QString::fromLatin1(q), *this; }
    Table &multilineQuotes(const char *q)
    {
        return m_rules.multilineQuotes = QString::fromLatin1(q), *this;
    }
    Table &rawQuotes(const char *q) { return m_rules.rawQuotes = QString::fromLatin1(q), *this; }
    Table &tripleQuotes() { return m_rules.tripleQuotes = true, *this; }
    Table &templateStrings() { return m_rules.templateStrings = true, *this; }
    Table &rawStrings(RawStrings r) { return m_rules.rawStrings = r, *this; }
    Table &preprocessor() { return m_rules.preprocessor = true, *this; }
    Table &attributes(char prefix) { return m_rules.attributePrefix = QLatin1Char(prefix), *this; }
    Table &variables(const char *prefixes)
    {
        return m_rules.variablePrefixes = QString::fromLatin1(prefixes), *this;
    }
    Table &symbols() { return m_rules.symbols = true, *this; }
    Table &regexLiterals() { return m_rules.regexLiterals = true, *this; }
    Table &typesByCase() { return m_rules.typesByCase = true, *this; }
    Table &propertyKeys() { return m_rules.propertyKeys = true, *this; }
    Table &backslashCommands() { return m_rules.backslashCommands = true, *this; }
    Table &heredocs() { return m_rules.heredocs = true, *this; }
    Table &hexColours() { return m_rules.hexColours = true, *this; }
    // Needed where listed words hold characters outside letters, digits and underscore, such as
    // "font-face" or "defined?". classOf() compares whole words, so these match only when the text
    // is cut into words with the same characters included.
    Table &identifierExtra(const char *chars)
    {
        return m_rules.identifierExtra = QString::fromLatin1(chars), *this;
    }
    // Kept apart from the word lists and not entered in the word map. A definer such as Swift's
    // "func" has a token class of its own only because keywords() lists it too. Unlike words(), a
    // second call replaces the list.
    Table &functionDefiners(const char *list)
    {
        m_rules.functionDefiners =
            QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return *this;
    }
    // Works as functionDefiners() does: the list is replaced on each call, and its words get a
    // token class only from the word lists.
    Table &typeDefiners(const char *list)
    {
        m_rules.typeDefiners =
            QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return *this;
    }

    // Ends the chain and empties the builder, so it can be called once per Table. The settings are
    // already in place by now; what remains is to turn the ordered entries into the word list and
    // the map.
    SyntaxRules build()
    {
        // The map's views point into `words`, whose strings are not copied again.
        m_rules.words.reserve(m_entries.size());
        // Fills the list completely before any view is taken. The map's keys are views of these
        // strings' characters, so a string in the list must not be changed afterwards.
        for (const auto &entry : std::as_const(m_entries))
            m_rules.words.append(entry.first);
        // Goes by index because the class of word i stands in entry i of the other list.
        for (qsizetype i = 0; i < m_rules.words.size(); ++i) {
            const QString &w = m_rules.words.at(i);
            // try_emplace leaves an existing key alone, so the first listing of a word wins. In
            // TypeScript "void" is in the keywords and again in the types: the keyword entry comes
            // first and stays.
            m_rules.wordClasses.try_emplace(
                std::u16string_view(reinterpret_cast<const char16_t *>(w.utf16()),
                                    size_t(w.size())),
                m_entries.at(i).second);
        }
        // A member is not moved out by a plain return, hence the explicit move. The views stay
        // valid when the table changes place, because a QString keeps its characters in a separate
        // heap block that a move or a shared copy leaves where it is.
        return std::move(m_rules);
    }

private:
    // Written directly by the setters; only its word list and word map wait for build().
    SyntaxRules m_rules;
    // Words in the order they were listed, duplicates included. That order decides which class a
    // repeated word gets.
    QList<std::pair<QString, TokenClass>> m_entries;
};

// Goes into the C, C++ and Objective-C tables, so a word added here is coloured in all three.
const char *const cKeywords =
    "auto break case const continue default do else enum extern for goto if inline register "
    "restrict return sizeof static struct switch typedef union volatile while _Alignas "
    "_Alignof _Atomic _Generic _Noreturn _Static_assert _Thread_local";
// Shared by the same three tables. Names from the standard headers, such as size_t and FILE, stand
// beside the language's own types and get the same class.
const char *const cTypes =
    "char double float int long short signed unsigned void bool _Bool _Complex size_t "
    "ssize_t ptrdiff_t intptr_t uintptr_t int8_t int16_t int32_t int64_t uint8_t uint16_t "
    "uint32_t uint64_t wchar_t FILE off_t";
// Ordinary library functions, shared by the C family. A match goes by spelling alone, so a user's
// own function named "free" gets the same class.
const char *const cBuiltIns =
    "printf fprintf sprintf snprintf scanf malloc calloc realloc free memcpy memmove memset "
    "memcmp strlen strcmp strncmp strcpy strncpy strcat strchr strrchr strstr fopen fclose "
    "fread fwrite fgets fputs puts exit abort assert";

// Builds the tables one after another and then files them by name. To add a language, append one
// more chain with a name of its own; a setting the chain does not mention keeps the default in
// SyntaxRules.
QHash<QString, SyntaxRules> buildTables()
{
    // Growing this list may move the tables about, which does not disturb the views in their word
    // maps: those point at the characters of the strings, not at the string objects.
    QList<SyntaxRules> all;

    all << Table("c")
               .cStyleComments()
               .preprocessor()
               .keywords(cKeywords)
               .types(cTypes)
               .literals("NULL true false")
               .builtIns(cBuiltIns)
               .typeDefiners("struct union enum")
               .build();

    // Takes C's lists whole and adds its own with further calls, so words that belong to C alone,
    // such as "restrict" and "_Generic", are coloured in C++ text too.
    all << Table("cpp")
               .cStyleComments()
               .preprocessor()
               .rawStrings(RawStrings::cpp)
               .keywords(cKeywords)
               .keywords("alignas alignof and and_eq asm bitand bitor catch class co_await "
                         "co_return co_yield compl concept consteval constexpr constinit "
                         "const_cast decltype delete dynamic_cast explicit export final "
                         "friend mutable namespace new noexcept not not_eq operator or or_eq "
                         "override private protected public reinterpret_cast requires "
                         "static_assert static_cast template this thread_local throw try "
                         "typeid typename using virtual xor xor_eq")
               .types(cTypes)
               .types("char8_t char16_t char32_t")
               .literals("true false nullptr NULL")
               .builtIns(cBuiltIns)
               .builtIns("std string vector map unordered_map set unique_ptr shared_ptr "
                         "weak_ptr make_unique make_shared move forward cout cerr endl "
                         "optional variant array span string_view")
               .typeDefiners("class struct union enum namespace concept")
               .build();

    // The directives "interface" and "implementation" are in none of the lists; '@' is set as the
    // attribute prefix. The lookup respects case, which keeps the type "Class" apart from a plain
    // "class".
    all << Table("objectivec")
               .cStyleComments()
               .preprocessor()
               .attributes('@')
               .keywords(cKeywords)
               .keywords("self super id instancetype nonatomic atomic strong weak copy "
                         "assign readonly readwrite nullable nonnull in out inout bycopy "
                         "byref oneway __block __weak __strong")
               .types(cTypes)
               .types("BOOL SEL Class IMP NSInteger NSUInteger CGFloat")
               .literals("YES NO nil Nil NULL true false")
               .builtIns(cBuiltIns)
               .builtIns("NSLog NSString NSArray NSDictionary NSObject NSNumber")
               .typesByCase()
               .build();

    // The second comment call keeps "//" and replaces the block comment by one that nests, as
    // Swift's do. Only the double quote opens a string in Swift, so the quote set is narrowed to
    // it. Case separates the keyword "set" from the type "Set", and both "self" and "Self" are
    // listed.
    all << Table("swift")
               .cStyleComments()
               .blockComment("/*", "*/", true)
               .quotes("\"")
               .tripleQuotes()
               .rawStrings(RawStrings::hashes)
               .attributes('@')
               .keywords("actor as associatedtype async await break case catch class "
                         "continue convenience default defer deinit didSet do dynamic else "
                         "enum extension fallthrough fileprivate final for func get guard if "
                         "import in indirect infix init inout internal is lazy let mutating "
                         "nonisolated nonmutating open operator optional override postfix "
                         "precedencegroup prefix private protocol public repeat required "
                         "rethrows return set some any static struct subscript super switch "
                         "throw throws try typealias unowned var weak where while willSet "
                         "self Self")
               .types("Int Int8 Int16 Int32 Int64 UInt UInt8 UInt16 UInt32 UInt64 Double "
                      "Float Bool String Character Void Any AnyObject Never Optional Array "
                      "Dictionary Set Result Error")
               .literals("true false nil")
               .builtIns("print debugPrint fatalError precondition assert min max abs zip "
                         "stride map filter reduce")
               .typesByCase()
               .functionDefiners("func")
               .typeDefiners("class struct enum protocol extension actor typealias")
               .build();

    // Shared by the JavaScript and TypeScript tables. Words that are special only in some places,
    // such as "of", "get" and "from", are included, so a variable with such a name is classed as a
    // keyword too.
    const char *const jsKeywords =
        "as async await break case catch class const continue debugger default delete do "
        "else export extends finally for from function get if import in instanceof let new "
        "of return set static super switch this throw try typeof var void while with yield";
    // Mixes globals of the language, of browsers and of Node.js, as nothing in a table tells where
    // a script will run.
    const char *const jsBuiltIns =
        "console window document Math JSON Object Array String Number Boolean Promise Map "
        "Set WeakMap Symbol Date RegExp Error parseInt parseFloat isNaN require module "
        "exports process globalThis fetch setTimeout setInterval";
    // A dollar sign is an ordinary character in a JavaScript name, hence the extra identifier
    // character; `$` is not set as a variable prefix here, as it is for PHP or the shell.
    all << Table("javascript")
               .cStyleComments()
               .templateStrings()
               .regexLiterals()
               .keywords(jsKeywords)
               .literals("true false null undefined NaN Infinity")
               .builtIns(jsBuiltIns)
               .identifierExtra("$")
               .functionDefiners("function")
               .typeDefiners("class extends")
               .build();

    // JavaScript's lists come first and TypeScript's words follow, so a word in both a keyword and
    // a type list stays a keyword. "type" and "interface" are both keywords and type definers.
    all << Table("typescript")
               .cStyleComments()
               .templateStrings()
               .regexLiterals()
               .attributes('@')
               .keywords(jsKeywords)
               .keywords("abstract declare enum implements interface is keyof namespace "
                         "private protected public readonly type infer satisfies")
               .types("any boolean number string symbol unknown never object bigint void")
               .literals("true false null undefined NaN Infinity")
               .builtIns(jsBuiltIns)
               .identifierExtra("$")
               .functionDefiners("function")
               .typeDefiners("class interface type enum extends implements")
               .build();

    // Standard JSON has no comments, but the C markers are set, so the commented dialect used by
    // many settings files shares this table. Strings take only double quotes, and a property key
    // is itself such a string.
    all << Table("json")
               .cStyleComments()
               .quotes("\"")
               .propertyKeys()
               .literals("true false null")
               .build();

    // Mostly the names of at-rules, written without their '@'. The three style sheet tables share
    // them, although '@' plays a different part in Less.
    const char *const cssKeywords =
        "important media import charset font-face keyframes supports page namespace";
    // No line comment is set, because "//" does not start one in plain CSS. The hyphen has to
    // count as part of a word: "font-face" is listed as one word, and neither "font" nor "face"
    // is.
    all << Table("css")
               .blockComment("/*", "*/")
               .propertyKeys()
               .hexColours()
               .attributes('@')
               .identifierExtra("-")
               .keywords(cssKeywords)
               .builtIns("rgb rgba hsl hsla url calc var min max clamp attr")
               .literals("inherit initial unset none auto")
               .build();
    // Differs from CSS in having "//" comments and `$` variables. Control words such as "if" and
    // "mixin" are listed bare, like the at-rules, and '@' remains the attribute prefix.
    all << Table("scss")
               .cStyleComments()
               .propertyKeys()
               .hexColours()
               .attributes('@')
               .variables("$")
               .identifierExtra("-")
               .keywords(cssKeywords)
               .keywords("if else each for while mixin include extend function return use "
                         "forward")
               .builtIns("rgb rgba hsl hsla url calc var min max clamp attr darken lighten")
               .literals("inherit initial unset none auto true false null")
               .build();
    // In Less '@' introduces variables, so it is set as the variable prefix and not as the
    // attribute prefix that CSS and SCSS use.
    all << Table("less")
               .cStyleComments()
               .propertyKeys()
               .hexColours()
               .variables("@")
               .identifierExtra("-")
               .keywords(cssKeywords)
               .keywords("when and not extend")
               .builtIns("rgb rgba hsl hsla url calc darken lighten fade e escape")
               .literals("inherit initial unset none auto true false")
               .build();

    // The markup mode does without word lists. Its word map is empty, so classOf() gives null for
    // whatever word it is asked about.
    all << Table("xml").mode(SyntaxMode::markup).build();
    all << Table("markdown").mode(SyntaxMode::markdown).build();

    // "match" and "case" are keywords only in certain statements, and "self" and "cls" only by
    // convention; since the lookup sees no context, they are classed as keywords everywhere.
    // "True" counts as a literal while "true" does not, as case is respected.
    all << Table("python")
               .lineComment("#")
               .tripleQuotes()
               .attributes('@')
               .keywords("and as assert async await break class continue def del elif else "
                         "except finally for from global if import in is lambda match case "
                         "nonlocal not or pass raise return try while with yield self cls")
               .literals("True False None Ellipsis NotImplemented")
               .builtIns("print len range open int str float list dict set tuple bool type "
                         "isinstance issubclass super object enumerate zip map filter sorted "
                         "reversed min max sum abs any all iter next repr hash id input "
                         "Exception ValueError TypeError KeyError IndexError RuntimeError")
               .functionDefiners("def")
               .typeDefiners("class")
               .build();

    // '?' and '!' may end a Ruby method name and are needed for the listed word "defined?". The
    // variable prefixes cover instance variables with '@' and globals with '$'.
    all << Table("ruby")
               .lineComment("#")
               .blockComment("=begin", "=end")
               .symbols()
               .variables("@$")
               .regexLiterals()
               .identifierExtra("?!")
               .keywords("alias and begin break case class def defined? do else elsif end "
                         "ensure for if in module next not or redo rescue retry return self "
                         "super then undef unless until when while yield __FILE__ __LINE__")
               .literals("true false nil")
               .builtIns("puts print p require require_relative attr_accessor attr_reader "
                         "attr_writer include extend raise lambda proc loop private "
                         "protected public new gem source")
               .typesByCase()
               .functionDefiners("def")
               .typeDefiners("class module")
               .build();

    // The backquote has to be in all three sets: among the quotes to open a string at all, among
    // the multiline ones because Go lets such a string run over line ends, and among the raw ones
    // because a backslash escapes nothing inside it.
    all << Table("go")
               .cStyleComments()
               .multilineQuotes("`")
               .rawQuotes("`")
               .quotes("\"'`")
               .keywords("break case chan const continue default defer else fallthrough for "
                         "func go goto if import interface map package range return select "
                         "struct switch type var")
               .types("bool byte complex64 complex128 error float32 float64 int int8 int16 "
                      "int32 int64 rune string uint uint8 uint16 uint32 uint64 uintptr any")
               .literals("true false nil iota")
               .builtIns("append cap close complex copy delete imag len make new panic "
                         "print println real recover min max clear")
               .functionDefiners("func")
               .typeDefiners("type")
               .build();

    // The single quote is left out of the quotes because in Rust it also starts a lifetime, as in
    // &'a str, where no closing quote follows. '!' counts as part of a word because the macros are
    // listed with it: "vec!" is in the map and "vec" is not.
    all << Table("rust")
               .cStyleComments()
               .blockComment("/*", "*/", true)
               .quotes("\"")
               .rawStrings(RawStrings::rust)
               .attributes('#')
               .keywords("as async await break const continue crate dyn else enum extern fn "
                         "for if impl in let loop match mod move mut pub ref return self Self "
                         "static struct super trait type union unsafe use where while macro_rules")
               .types("i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool "
                      "char str String Vec Option Result Box Rc Arc HashMap HashSet")
               .literals("true false None Some Ok Err")
               .builtIns("println! print! eprintln! format! vec! panic! assert! assert_eq! "
                         "unreachable! todo! write! writeln! matches!")
               .identifierExtra("!")
               .typesByCase()
               .functionDefiners("fn")
               .typeDefiners("struct enum trait type impl union")
               .build();

    // Includes words that Java reserves only in certain places, such as "record", "sealed" and
    // "yield"; as identifiers they are classed as keywords as well.
    const char *const javaKeywords =
        "abstract assert break case catch class continue default do else enum extends final "
        "finally for if implements import instanceof interface native new package private "
        "protected public return static strictfp super switch synchronized this throw throws "
        "transient try var volatile while record sealed permits yield";
    all << Table("java")
               .cStyleComments()
               .attributes('@')
               .keywords(javaKeywords)
               .types("boolean byte char double float int long short void String Object "
                      "Integer Long Double Boolean List Map Set")
               .literals("true false null")
               .builtIns("System Math Arrays Collections Objects Optional")
               .typesByCase()
               .typeDefiners("class interface enum record extends implements")
               .build();

    // Block comments nest in Kotlin, so blockComment() follows cStyleComments() and overrides its
    // flag. "object" is among the type definers because it declares a named singleton, much as
    // "class" declares a class.
    all << Table("kotlin")
               .cStyleComments()
               .blockComment("/*", "*/", true)
               .tripleQuotes()
               .templateStrings()
               .attributes('@')
               .keywords("abstract actual annotation as break by catch class companion const "
                         "constructor continue crossinline data do else enum expect external "
                         "final finally for fun get if import in infix init inline inner "
                         "interface internal is lateinit noinline object open operator out "
                         "override package private protected public reified return sealed set "
                         "super suspend this throw try typealias val var vararg when where while")
               .types("Int Long Short Byte Double Float Boolean Char String Unit Any Nothing "
                      "List Map Set Array")
               .literals("true false null")
               .builtIns("println print listOf mapOf setOf mutableListOf mutableMapOf "
                         "arrayOf require check error lazy")
               .typesByCase()
               .functionDefiners("fun")
               .typeDefiners("class interface object typealias")
               .build();

    // Comments nest as in Kotlin. "None", "Some" and "Nil" are library names but are listed as
    // literals, while "Option" itself is a type.
    all << Table("scala")
               .cStyleComments()
               .blockComment("/*", "*/", true)
               .tripleQuotes()
               .attributes('@')
               .keywords("abstract case catch class def do else enum export extends final "
                         "finally for forSome given if implicit import lazy match new object "
                         "override package private protected return sealed super then this "
                         "throw trait try type using val var while with yield")
               .types("Int Long Short Byte Double Float Boolean Char String Unit Any AnyRef "
                      "Nothing Option List Map Seq")
               .literals("true false null None Some Nil")
               .builtIns("println print require assert")
               .typesByCase()
               .functionDefiners("def")
               .typeDefiners("class trait object enum type")
               .build();

    // No attribute prefix is set: C# writes attributes in square brackets, and its '@' opens
    // verbatim strings, which the raw string setting stands for. The preprocessor setting is there
    // for lines such as #region and #if.
    all << Table("csharp")
               .cStyleComments()
               .preprocessor()
               .rawStrings(RawStrings::verbatim)
               .keywords("abstract as async await base break case catch checked class const "
                         "continue default delegate do else enum event explicit extern "
                         "finally fixed for foreach get goto if implicit in init interface "
                         "internal is lock namespace new operator out override params "
                         "partial private protected public readonly record ref return sealed "
                         "set sizeof stackalloc static struct switch this throw try typeof "
                         "unchecked unsafe using var virtual volatile when where while yield")
               .types("bool byte char decimal double dynamic float int long object sbyte "
                      "short string uint ulong ushort void nint nuint")
               .literals("true false null")
               .builtIns("Console Math String List Dictionary Task Exception")
               .typesByCase()
               .typeDefiners("class struct interface enum record namespace")
               .build();

    // The single quote is not a string quote here, since F# also uses it in type parameters such
    // as 'a. Functions and plain values are both introduced by "let", which is therefore the
    // function definer. Case tells the type "list" from the module "List".
    all << Table("fsharp")
               .lineComment("//")
               .blockComment("(*", "*)", true)
               .quotes("\"")
               .tripleQuotes()
               .keywords("abstract and as assert base begin class default delegate do done "
                         "downcast downto elif else end exception extern finally for fun "
                         "function global if in inherit inline interface internal lazy let "
                         "match member module mutable namespace new not of open or override "
                         "private public rec return static struct then to try type upcast use "
                         "val void when while with yield async")
               .types("int int64 float string bool char unit list option seq array byte "
                      "decimal")
               .literals("true false null None Some")
               .builtIns("printfn printf sprintf failwith raise ignore fst snd id List Seq "
                         "Array Map")
               .typeDefiners("type")
               .functionDefiners("let")
               .build();

    // Case folding is switched on before the first word list, as words() requires. "isset" appears
    // among the keywords and again among the built-ins; the keyword entry is first and wins.
    all << Table("php")
               .lineComment("//", "#")
               .blockComment("/*", "*/")
               .variables("$")
               .heredocs()
               .attributes('@')
               .caseInsensitive()
               .keywords("abstract and array as break callable case catch class clone const "
                         "continue declare default do echo else elseif empty enddeclare "
                         "endfor endforeach endif endswitch endwhile enum extends final "
                         "finally fn for foreach function global goto if implements include "
                         "include_once instanceof insteadof interface isset list match "
                         "namespace new or print private protected public readonly require "
                         "require_once return static switch throw trait try unset use var "
                         "while xor yield")
               .types("int float bool string void mixed object iterable never self parent")
               .literals("true false null")
               .builtIns("strlen count array_map array_filter explode implode json_encode "
                         "json_decode isset var_dump print_r sprintf")
               .functionDefiners("function")
               .typeDefiners("class interface trait enum")
               .build();

    // Words of the shell's grammar, kept apart from the commands below. "time" belongs here and
    // "times" there, which is no clash because whole words are compared.
    const char *const shellKeywords =
        "if then else elif fi case esac for select while until do done in function time "
        "coproc";
    // Commands run by the shell itself. "true" and "false" are here because in a shell they are
    // commands; the table has no literals.
    const char *const shellBuiltIns =
        "alias bg bind break builtin caller cd command compgen complete continue declare "
        "dirs disown echo enable eval exec exit export false fc fg getopts hash help history "
        "jobs kill let local logout mapfile popd printf pushd pwd read readarray readonly "
        "return set shift shopt source suspend test times trap true type typeset ulimit "
        "umask unalias unset wait";
    // Both quotes may run over several lines, but only the single one is raw, because a backslash
    // still escapes inside double quotes. The hyphen belongs to words so that a command called
    // "read-only" is looked up whole and not taken for the built-in "read".
    all << Table("bash")
               .lineComment("#")
               .multilineQuotes("\"'")
               .rawQuotes("'")
               .variables("$")
               .heredocs()
               .identifierExtra("-")
               .keywords(shellKeywords)
               .builtIns(shellBuiltIns)
               .functionDefiners("function")
               .build();

    // The hyphen is part of both the operators, such as "-eq", and the command names. Because
    // folding is switched on first, "Write-Host" is stored as "write-host" and found in whatever
    // case the script writes it. The literals are stored with their `$`, so a lookup of "true"
    // without it finds nothing.
    all << Table("powershell")
               .lineComment("#")
               .blockComment("<#", "#>")
               .multilineQuotes("\"'")
               .rawQuotes("'")
               .variables("$")
               .caseInsensitive()
               .identifierExtra("-")
               .keywords("begin break catch class continue data define do dynamicparam else "
                         "elseif end exit filter finally for foreach from function if in "
                         "param process return switch throw trap try until using var while "
                         "workflow -and -or -not -eq -ne -gt -lt -ge -le -like -match")
               .literals("$true $false $null")
               .builtIns("Write-Host Write-Output Get-ChildItem Get-Content Set-Content "
                         "Get-Item Set-Location Get-Location New-Item Remove-Item Copy-Item "
                         "Move-Item Invoke-WebRequest Where-Object ForEach-Object Select-Object")
               .functionDefiners("function")
               .typeDefiners("class")
               .build();

    // Case is respected, so each accepted spelling needs its own entry: "true", "True" and "TRUE"
    // are literals, "tRUE" is not.
    all << Table("yaml")
               .mode(SyntaxMode::yaml)
               .lineComment("#")
               .literals("true false yes no on off null ~ True False Yes No TRUE FALSE NULL")
               .build();

    // Triple-quoted strings belong to TOML rather than plain INI. There is no table named "toml",
    // so a caller that wants one for such text has to ask for "ini" itself.
    all << Table("ini")
               .mode(SyntaxMode::ini)
               .lineComment(";", "#")
               .tripleQuotes()
               .literals("true false on off yes no")
               .build();
    // Java property files open a comment with either '#' or '!'. With no word list, values such as
    // "true" have no class in this table.
    all << Table("properties").mode(SyntaxMode::properties).lineComment("#", "!").build();

    // The lists are in lower case, and folding lets "SELECT" and "Select" find "select". "#" as a
    // comment and the backquote as a quote come from MySQL, so the table covers more than one
    // dialect.
    all << Table("sql")
               .lineComment("--", "#")
               .blockComment("/*", "*/")
               .quotes("'\"`")
               .caseInsensitive()
               .keywords("add all alter and any as asc begin between by case check column "
                         "commit constraint create cross database default delete desc "
                         "distinct drop else end exists foreign from full group having if in "
                         "index inner insert intersect into is join key left like limit not "
                         "offset on or order outer primary references replace returning "
                         "right rollback select set table then to transaction trigger "
                         "truncate union unique update using values view when where with "
                         "over partition window recursive")
               .types("int integer smallint bigint decimal numeric float real double "
                      "precision char varchar text date time timestamp boolean blob serial "
                      "uuid json jsonb")
               .literals("true false null")
               .builtIns("count sum avg min max coalesce nullif cast now lower upper length "
                         "substring trim round abs row_number rank")
               .build();

    // "type", "input" and the like are listed twice on purpose: as keywords for their own class,
    // and as definers for the name that follows.
    all << Table("graphql")
               .lineComment("#")
               .quotes("\"")
               .tripleQuotes()
               .variables("$")
               .attributes('@')
               .keywords("query mutation subscription fragment on type interface union enum "
                         "input scalar schema extend implements directive repeatable")
               .types("Int Float String Boolean ID")
               .literals("true false null")
               .typesByCase()
               .typeDefiners("type interface union enum input scalar fragment")
               .build();

    // Words such as "get", "show" and "on" are reserved in Dart only in some places but are
    // classed as keywords throughout. The type "Function" is capitalised and listed among the
    // types.
    all << Table("dart")
               .cStyleComments()
               .tripleQuotes()
               .templateStrings()
               .attributes('@')
               .variables("$")
               .keywords("abstract as assert async await base break case catch class const "
                         "continue covariant default deferred do dynamic else enum export "
                         "extends extension external factory final finally for get hide if "
                         "implements import in interface is late library mixin new on "
                         "operator part required rethrow return sealed set show static super "
                         "switch sync this throw try typedef var void when while with yield")
               .types("int double num String bool List Map Set Future Stream Object Never "
                      "Iterable Function")
               .literals("true false null")
               .builtIns("print identical")
               .typesByCase()
               .typeDefiners("class enum mixin extension typedef")
               .build();

    // The block opener "--[[" begins with the line marker "--". The block form has to be tried
    // first, or such a comment would be taken to end with its first line.
    all << Table("lua")
               .lineComment("--")
               .blockComment("--[[", "]]")
               .keywords("and break do else elseif end for function goto if in local not or "
                         "repeat return then until while")
               .literals("true false nil")
               .builtIns("print pairs ipairs type tostring tonumber require error assert "
                         "pcall xpcall select setmetatable getmetatable rawget rawset next "
                         "string table math io os coroutine")
               .functionDefiners("function")
               .build();

    // The backquote surrounds a name in R and is missing from the multiline set, unlike the two
    // string quotes. The dot must count as part of a word for "data.frame" to match as a whole.
    all << Table("r")
               .lineComment("#")
               .quotes("\"'`")
               .multilineQuotes("\"'")
               .keywords("if else repeat while function for in next break return")
               .literals("TRUE FALSE NULL NA NA_integer_ NA_real_ NA_character_ Inf NaN T F")
               .builtIns("c list vector matrix data.frame library require print cat paste "
                         "paste0 length sum mean median sd apply lapply sapply seq rep "
                         "names factor")
               .identifierExtra(".")
               .build();

    // The three prefixes are Perl's marks for scalars, arrays and hashes. The words are listed
    // without them, so a lookup that included the mark would find nothing.
    all << Table("perl")
               .lineComment("#")
               .blockComment("=pod", "=cut")
               .variables("$@%")
               .regexLiterals()
               .heredocs()
               .keywords("my our local sub if elsif else unless while until for foreach do "
                         "last next redo return package use no require and or not eq ne lt gt "
                         "le ge cmp BEGIN END qw")
               .builtIns("print printf say die warn open close chomp chop defined delete "
                         "each exists join keys values push pop shift unshift split sort "
                         "map grep length substr sprintf ref bless")
               .literals("undef")
               .functionDefiners("sub")
               .typeDefiners("package")
               .build();

    // Names may end in '?' or '!', as in "fetch!". The private forms "defp" and "defmacrop" need
    // their own entries beside "def" and "defmacro", since no prefix of a word is ever matched.
    all << Table("elixir")
               .lineComment("#")
               .quotes("\"'")
               .tripleQuotes()
               .symbols()
               .attributes('@')
               .identifierExtra("?!")
               .keywords("after alias and case catch cond def defp defmacro defmacrop "
                         "defmodule defprotocol defimpl defstruct do else end fn for if "
                         "import in not or quote raise receive require rescue try unless "
                         "unquote use when with")
               .literals("true false nil")
               .builtIns("IO Enum Map List String Kernel Agent GenServer Task inspect")
               .typesByCase()
               .functionDefiners("def defp defmacro defmacrop")
               .typeDefiners("defmodule defprotocol defimpl")
               .build();

    // Module directives are stored with their leading hyphen, which is why it counts as part of a
    // word: "-module" is a keyword, "module" is not. '?' marks the use of a macro.
    all << Table("erlang")
               .lineComment("%")
               .quotes("\"")
               .multilineQuotes("\"")
               .variables("?")
               .keywords("after and andalso band begin bnot bor bsl bsr bxor case catch "
                         "cond div end fun if let not of or orelse query receive rem try "
                         "when xor -module -export -import -define -record -include -spec "
                         "-type -behaviour")
               .literals("true false undefined ok error")
               .builtIns("io format lists maps spawn self send apply atom_to_list "
                         "list_to_atom length hd tl element")
               .identifierExtra("-")
               .typesByCase()
               .build();

    // A prime is legal in a Haskell name, so the single quote is an identifier character and not a
    // string quote. With it included, "foldl'" is looked up whole and does not match the listed
    // "foldl".
    all << Table("haskell")
               .lineComment("--")
               .blockComment("{-", "-}", true)
               .quotes("\"")
               .keywords("case class data default deriving do else foreign if import in "
                         "infix infixl infixr instance let module newtype of qualified then "
                         "type where forall mdo family")
               .types("Int Integer Float Double Char String Bool Maybe Either IO")
               .literals("True False Nothing Just Left Right")
               .builtIns("map filter foldr foldl putStrLn print show read return pure fmap "
                         "mapM_ sequence length head tail")
               .identifierExtra("'")
               .typesByCase()
               .typeDefiners("data newtype type class instance")
               .build();

    // Clojure allows most punctuation in names, and the lists depend on it: "defn-", "if-not" and
    // "swap!" each match only as one word. Without the hyphen "if-not" would fall apart into "if"
    // and "not", which are themselves keywords.
    all << Table("clojure")
               .lineComment(";")
               .quotes("\"")
               .multilineQuotes("\"")
               .symbols()
               .identifierExtra("-?!*+<>=/.'")
               .keywords("def defn defn- defmacro defmulti defmethod defprotocol defrecord "
                         "deftype fn if if-not when when-not let loop recur do cond case "
                         "try catch finally throw ns require import use quote var and or "
                         "not doseq dotimes for")
               .literals("true false nil")
               .builtIns("map filter reduce println str first rest cons conj assoc dissoc "
                         "get count inc dec apply range vec seq into merge atom swap! reset!")
               .functionDefiners("defn defn- defmacro")
               .build();

    // Diff text is told apart by its mode alone, so there are no words to list.
    all << Table("diff").mode(SyntaxMode::diff).build();

    // Covers the words of common build scripts rather than the Groovy language as a whole.
    // Configuration names such as "implementation" are ordinary method calls to Gradle but are
    // listed as keywords.
    all << Table("gradle")
               .cStyleComments()
               .tripleQuotes()
               .templateStrings()
               .variables("$")
               .keywords("def if else for while return import task apply plugins "
                         "dependencies repositories buildscript allprojects subprojects "
                         "android defaultConfig implementation api compileOnly "
                         "testImplementation classpath new in as")
               .literals("true false null")
               .builtIns("mavenCentral google jcenter gradlePluginPortal project file files "
                         "println")
               .build();

    // "max" is a keyword because it ends open ranges, as in "reserved 9 to max". An "rpc" line
    // names a callable, so it serves as the function definer.
    all << Table("protobuf")
               .cStyleComments()
               .keywords("syntax package import option message enum service rpc returns "
                         "repeated optional required oneof map reserved extensions extend to "
                         "max stream public weak edition")
               .types("double float int32 int64 uint32 uint64 sint32 sint64 fixed32 fixed64 "
                      "sfixed32 sfixed64 bool string bytes")
               .literals("true false")
               .typesByCase()
               .typeDefiners("message enum service")
               .functionDefiners("rpc")
               .build();

    // The dollar sign is entered as a quote, so a formula such as $a+b$ is handled like a string.
    // It is in the multiline set because a formula may run over a line end.
    all << Table("latex")
               .lineComment("%")
               .quotes("$")
               .multilineQuotes("$")
               .rawQuotes("$")
               .backslashCommands()
               .build();

    // Instructions are customarily written in capitals but accepted in either case: "FROM" is
    // folded and found as "from".
    all << Table("dockerfile")
               .mode(SyntaxMode::dockerfile)
               .lineComment("#")
               .heredocs()
               .multilineQuotes("\"'")
               .variables("$")
               .caseInsensitive()
               .keywords("from run cmd label maintainer expose env add copy entrypoint "
                         "volume user workdir arg onbuild stopsignal healthcheck shell as")
               .build();

    // The extra characters serve the lists: '-' for "-include" and "filter-out", '.' for special
    // targets such as ".PHONY".
    all << Table("makefile")
               .mode(SyntaxMode::makefile)
               .lineComment("#")
               .variables("$")
               .keywords("ifeq ifneq ifdef ifndef else endif include -include sinclude "
                         "define endef export unexport override vpath .PHONY .SUFFIXES "
                         ".DEFAULT .PRECIOUS .INTERMEDIATE .SECONDARY .DELETE_ON_ERROR")
               .builtIns("subst patsubst strip findstring filter filter-out sort word words "
                         "wordlist firstword lastword dir notdir suffix basename addsuffix "
                         "addprefix join wildcard realpath abspath if or and foreach call "
                         "eval origin shell error warning info")
               .identifierExtra("-.")
               .build();

    // insert() replaces the value of a key already present, so if two chains used one name the
    // later would silently win.
    QHash<QString, SyntaxRules> tables;
    for (SyntaxRules &rules : all)
        tables.insert(rules.name, std::move(rules));
    return tables;
}

// Built on the first call, which makes that call slower than later ones. C++ guarantees that
// concurrent first calls build it only once. As the hash is const and lives until the program
// exits, pointers to its values stay valid.
const QHash<QString, SyntaxRules> &tables()
{
    static const QHash<QString, SyntaxRules> s_tables = buildTables();
    return s_tables;
}

} // namespace

// There is no range check: the argument must be a real token class, with a value below
// tokenClassCount.
QString tokenClassName(TokenClass tokenClass)
{
    return QString::fromLatin1(classNames[size_t(tokenClass)]);
}

// Gives a pointer so that null can mean "not a listed word", distinct from every class. The
// pointer leads into this table's map and is valid as long as the table. An empty word gives null,
// since words() drops empty parts.
const TokenClass *SyntaxRules::classOf(QStringView word) const
{
    // The limit is the size of the buffer below. A longer word goes to the plain lookup and is not
    // found there, as no listed word comes near 64 units.
    if (caseInsensitive && word.size() <= 64) {
        // A buffer on the stack spares an allocation for each word looked up while colouring.
        char16_t lower[64];
        // Folds one UTF-16 unit at a time, so the length stays the same. In the PHP table "ECHO"
        // becomes "echo" and is found as a keyword.
        for (qsizetype i = 0; i < word.size(); ++i)
            lower[i] = QChar::toLower(word[i].unicode());
        // The view takes the word's own length because the rest of the buffer is uninitialised and
        // there is no terminator.
        const auto it = wordClasses.find(std::u16string_view(lower, size_t(word.size())));
        return it == wordClasses.end() ? nullptr : &it->second;
    }
    // Looks the caller's characters up directly, without a copy; the view is needed only during
    // the search.
    const auto it = wordClasses.find(
        std::u16string_view(reinterpret_cast<const char16_t *>(word.utf16()), size_t(word.size())));
    return it == wordClasses.end() ? nullptr : &it->second;
}

// The name must match exactly, case included: "cpp" has a table, "Cpp" and "html" have none and
// give null, on which the highlighter colours nothing. The caller does not own the result and may
// keep it for the rest of the run.
const SyntaxRules *syntaxRules(const QString &name)
{
    const auto it = tables().constFind(name);
    return it == tables().constEnd() ? nullptr : &*it;
}

// Builds the tables if nothing has asked for them yet, and returns a fresh list each time.
QStringList syntaxLanguageNames()
{
    QStringList names = tables().keys();
    // A QHash gives its keys in no defined order, which may differ from run to run; sorting makes
    // the list stable.
    names.sort();
    return names;
}

} // namespace Vorel
