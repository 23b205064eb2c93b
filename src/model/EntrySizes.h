#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QString>
#include <string_view>
#include <vector>

namespace Vorel {

// Byte counts by entry name, for the entries of one scanned folder: a name table
// built for a folder of a million files. A name is kept once, as UTF-8, in large
// blocks shared by many names, beside a 16-byte record and a slot of the index:
// some 40 bytes an entry where a hash of strings took some 100.
//
// A value that copies cheaply: copies share the blocks, and a copy that is changed
// takes its own copy of the records and the index, and of the one block of names
// it adds to, not of the names before. Reading the same table from several threads
// is safe; changing it is for one thread at a time.
class EntrySizes
{
public:
    class const_iterator
    {
    public:
        QString key() const;
        qint64 value() const;
        qint64 operator*() const { return value(); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }

    private:
        friend class EntrySizes;
        const_iterator(const EntrySizes *table, qsizetype index)
            : m_table(table)
            , m_index(index)
        {
        }
        const EntrySizes *m_table;
        qsizetype m_index;
    };

    EntrySizes();
    ~EntrySizes();
    EntrySizes(const EntrySizes &other);
    EntrySizes &operator=(const EntrySizes &other);
    EntrySizes(EntrySizes &&other) noexcept;
    EntrySizes &operator=(EntrySizes &&other) noexcept;

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

    // Sets the bytes of `name`, adding it when it is new.
    void insert(const QString &name, qint64 bytes);
    // The same with the name as its UTF-8 bytes: no text is made.
    void insertUtf8(std::string_view name, qint64 bytes);

    const_iterator constFind(const QString &name) const;
    bool contains(const QString &name) const { return constFind(name) != cend(); }
    qint64 value(const QString &name, qint64 fallback = 0) const;
    // The names in the order they were added.
    QList<QString> keys() const;

    const_iterator cbegin() const { return const_iterator(this, 0); }
    const_iterator cend() const { return const_iterator(this, size()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }

private:
    struct Data;
    struct Record;

    qsizetype findUtf8(std::string_view name) const;
    std::string_view nameAt(qsizetype index) const;
    qint64 bytesAt(qsizetype index) const;

    QExplicitlySharedDataPointer<Data> d;
};

} // namespace Vorel
