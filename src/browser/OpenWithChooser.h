#pragma once

#include "platform/DesktopEntry.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace Vorel {

// Open With Other Application: every installed application, narrowed by a filter
// field, and "Open". The entries are read off the main thread (the data folders may
// sit on a slow disk); the list fills in when they arrive. Shown window-modal over the
// browser window and deleted when it closes.
class OpenWithChooser final : public QDialog
{
    Q_OBJECT
public:
    explicit OpenWithChooser(QWidget *parent);

    // The entries arrived and the list shows them.
    bool hasLoaded() const { return m_loaded; }
    QLineEdit *filterField() const { return m_filter; }
    QListWidget *list() const { return m_list; }
    QPushButton *openButton() const { return m_open; }

Q_SIGNALS:
    // "Open" was pressed with `app` chosen.
    void chosen(const Vorel::DesktopEntry &app);

private:
    void showEntries(QList<DesktopEntry> entries);
    void applyFilter();
    void updateOpenButton();
    void accept() override;

    QLineEdit *m_filter = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_open = nullptr;
    QList<DesktopEntry> m_entries;
    bool m_loaded = false;
};

} // namespace Vorel
