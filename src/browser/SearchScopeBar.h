#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QLabel;
class QToolButton;

namespace Vorel {

// Where a pane search looks: below the folder the search began in, or everywhere.
// The raw values are the segments' indexes in the scope bar.
enum class SearchScope
{
    thisFolder = 0,
    thisComputer = 1,
};

// The strip across the top of a pane in search mode: "Search:" (or a smart view's
// title), the two scopes, and the count of results on the right.
class SearchScopeBar final : public QWidget
{
    Q_OBJECT
public:
    explicit SearchScopeBar(QWidget *parent = nullptr);

    // Called when the user picks a scope; not when it is set from code.
    std::function<void(SearchScope)> onScopeChange;

    void setTitle(const QString &title);
    QString title() const;
    // The label of the first scope: the root folder's name in quotation marks.
    void setFolderScopeLabel(const QString &label);
    QString folderScopeLabel() const;
    void setSelectedScope(SearchScope scope);
    void setScopesVisible(bool visible);
    bool scopesVisible() const;
    void setStatus(const QString &status);
    QString status() const;
    // As if the user picked the segment at `index`; other indexes do nothing.
    void scopeChanged(int index);

private:
    QLabel *m_label;
    QButtonGroup *m_scopes;
    QToolButton *m_folderScope;
    QToolButton *m_computerScope;
    QLabel *m_status;
};

} // namespace Vorel
